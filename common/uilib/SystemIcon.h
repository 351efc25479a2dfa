#pragma once
#include <QIcon>
#include <QString>
#include <QStyle>

namespace UILib {

// The system's standard icons (the ids of the application, hand, question,
// exclamation and asterisk icons): the icon theme's, or the style's own where the
// desktop names no theme that has them (a bare window manager, no desktop session).
class CSystemIcon {
public:
    enum Id : int { Application = 32512, Hand = 32513, Question = 32514, Exclamation = 32515, Asterisk = 32516 };

    // The theme name of a standard icon; empty for another id.
    static QString ThemeName(int id);
    // The icon; a null icon for an id that names no standard icon.
    static QIcon Load(int id);
    // The theme's icon of that name, else the application style's standard icon.
    static QIcon FromTheme(const QString& name, QStyle::StandardPixmap fallback);
};

} // namespace UILib
