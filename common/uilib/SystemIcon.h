#pragma once
#include <QIcon>
#include <QString>

namespace UILib {

// The system's standard icons (the ids of the application, hand, question,
// exclamation and asterisk icons) from the icon theme.
class CSystemIcon {
public:
    enum Id : int { Application = 32512, Hand = 32513, Question = 32514, Exclamation = 32515, Asterisk = 32516 };

    // The theme name of a standard icon; empty for another id.
    static QString ThemeName(int id);
    // The icon; a null icon when the theme has none.
    static QIcon Load(int id);
};

} // namespace UILib
