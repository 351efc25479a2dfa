#pragma once
// "About Quolvex": the program's icon, its version and an OK button.
#include "uilib/StyledDialog.h"

#include <QIcon>

class CAboutDlg : public UILib::CStyledDialog {
public:
    static constexpr UINT TemplateId = 100;
    static constexpr UINT IconId = 1000;
    static constexpr UINT VersionId = 1001;
    static constexpr UINT TextId = 1002;

    // `icon` is the program's icon, as the main window shows it.
    explicit CAboutDlg(const QIcon& icon);
};
