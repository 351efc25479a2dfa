#pragma once
// The window that shows the other PC's screen.
#include "base/SmartPtr.h"
#include "client/RemoteClientBase.h"
#include "uilib/MessageTarget.h"
#include "view/RemoteView.h"

#include <QMainWindow>
#include <QPointer>

class QToolButton;

// "Remote Connection": the remote view fitted to the window, with a menu of Back To
// Tools, Exit, Full Screen and Help. While it is open it stands in for the main dialog
// as the application's main window (the channel's notices come here): Back To Tools
// gives the main dialog its place back and tells the peer that this PC is at its Tools
// page again; Exit, closing it and the loss of the connection end the program. UI
// thread.
class CRemoteFrameWnd : public QMainWindow, public UILib::IMessageTarget {
public:
    static constexpr UINT BackToToolsId = 32851;
    static constexpr UINT ExitId = 32774;
    static constexpr UINT FullScreenId = 32848;
    static constexpr UINT HelpContentsId = 57667; // the framework's Help Finder
    static constexpr UINT ViewId = 0xE900; // the frame's first pane

    // A null client throws ArgumentNullException "Argument remoteClient is NULL".
    explicit CRemoteFrameWnd(Base::SmartPtr<RemoteDisplay::CRemoteClientBase> remoteClient);
    ~CRemoteFrameWnd() override;

    // The window Back To Tools returns to; none until set.
    void set_ParentWindow(QWidget* parent) { parent_ = parent; }
    RemoteDisplay::CRemoteView* GetView() const { return view_; }

    // WM_USER+301 is ignored; WM_USER+302 tells the user and ends the program.
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    void OnBackToTools();
    void OnExit();
    void OnFullScreen();

protected:
    // Asks "Are you sure you want to close Quolvex?" first.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateMenu();
    void OnConnectionLost();

    Base::SmartPtr<RemoteDisplay::CRemoteClientBase> client_;
    RemoteDisplay::CRemoteView* view_;
    QToolButton* fullScreenBar_ = nullptr;
    QPointer<QWidget> parent_;
    QRect normalGeometry_;
    bool fullScreen_ = false;
    bool returning_ = false;
};
