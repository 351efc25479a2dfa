#include "uilib/SystemIcon.h"

namespace UILib {

QString CSystemIcon::ThemeName(int id) {
    switch (id) {
    case Application: return QStringLiteral("application-x-executable");
    case Hand: return QStringLiteral("dialog-error");
    case Question: return QStringLiteral("dialog-question");
    case Exclamation: return QStringLiteral("dialog-warning");
    case Asterisk: return QStringLiteral("dialog-information");
    default: return QString();
    }
}

QIcon CSystemIcon::Load(int id) {
    const QString name = ThemeName(id);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

} // namespace UILib
