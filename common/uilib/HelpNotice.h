#pragma once
class QWidget;

namespace UILib {

// The program ships no help pages: every Help command and help button tells the user
// so in one message box (OK), owned by `parent`, instead of doing nothing.
class CHelpNotice {
public:
    static void Show(QWidget* parent);
};

} // namespace UILib
