/*
 * Turns a numeric icon id into a QIcon through two parallel tables, one of theme names and one of
 * style pictures. Load tries the theme first and falls back to the application's style.
 */
#include "uilib/SystemIcon.h"

#include <QApplication>

namespace UILib {

namespace {

// The style's picture for each standard icon; an id outside the table has none.
bool StylePixmap(int id, QStyle::StandardPixmap& pixmap) {
    // This table decides which ids Load accepts; an id added to ThemeName alone would still load
    // as a null icon.
    switch (id) {
    case CSystemIcon::Application: pixmap = QStyle::SP_DesktopIcon; return true;
    case CSystemIcon::Hand: pixmap = QStyle::SP_MessageBoxCritical; return true;
    case CSystemIcon::Question: pixmap = QStyle::SP_MessageBoxQuestion; return true;
    case CSystemIcon::Exclamation: pixmap = QStyle::SP_MessageBoxWarning; return true;
    case CSystemIcon::Asterisk: pixmap = QStyle::SP_MessageBoxInformation; return true;
    default: return false;
    }
}

} // namespace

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
    QStyle::StandardPixmap fallback{};
    // Question (32514) asks the theme for "dialog-question" and falls back to
    // SP_MessageBoxQuestion; id 1 stops here with a null icon.
    return StylePixmap(id, fallback) ? FromTheme(ThemeName(id), fallback) : QIcon();
}

QIcon CSystemIcon::FromTheme(const QString& name, QStyle::StandardPixmap fallback) {
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

} // namespace UILib
