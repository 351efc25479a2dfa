#pragma once
#include "holvane/ZelvioPage.h"

#include <QPointer>

class CDragDropFrame;
class CRemoteFrameWnd;

// The hub reached after a checked connection: four tools, each started only once the
// peer has agreed to step aside to "Now Connected". It steps aside itself while the
// peer runs a tool, and ends the program when the connection is lost.
class CToolsPage : public CZelvioPage {
public:
    static constexpr UINT SyncId = 1007;
    static constexpr UINT MigrationId = 1010;
    static constexpr UINT FileBrowserId = 1005;
    static constexpr UINT RemoteScreenId = 1011;

    explicit CToolsPage(UILib::CWizard* pWizard);
    ~CToolsPage() override;
    Base::String GetPageName() override { return u"Tools"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    // The open remote-screen window, if any.
    CRemoteFrameWnd* GetRemoteFrame() const;
    // The open "Simple File Transfer" window, if any.
    CDragDropFrame* GetFileBrowser() const;

protected:
    BOOL OnInitDialog() override;
    // "Sync Files": on to the selection page.
    void OnSync();
    // "Transfer Data to New Computer": on to the migration pages.
    void OnMigration();
    // "Drag & Drop Files": the notice, then the "Simple File Transfer" window.
    void OnFileBrowser();
    // "Control Other Computer": the other PC's screen in a window of its own.
    void OnRemoteScreen();

private:
    void AddTool(UINT id, const QString& caption, const QString& subCaption, const char16_t* icon, int top,
                 void (CToolsPage::*handler)());
    // The "WarnDragDrop" notice while the setting asks for it; false when the user
    // cancels. The box's check box becomes the setting.
    bool ConfirmDragDropNotice();
    // Once the peer has stepped aside: the "Simple File Transfer" window over this PC's
    // and the peer's files takes the wizard's place as the main window.
    void OpenFileBrowser();
    // Tells the peer that a tool starts here; false when it did not agree.
    static bool TellPeerToolStarts();

    QPointer<CRemoteFrameWnd> remoteFrame_;
    QPointer<CDragDropFrame> fileBrowser_;
};
