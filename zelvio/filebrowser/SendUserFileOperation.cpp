/*
 * Delivers the operation's address in a window message through sendEvent, which returns only after
 * the frame has handled it, so the answer can be read from the event.
 */
#include "filebrowser/SendUserFileOperation.h"

#include "filebrowser/CFileSystemListView.h"
#include "uilib/MessageEvent.h"

#include <QCoreApplication>

LRESULT SendUserFileOperation(QWidget* frame, CUserFileOperation* operation) {
    if (frame == nullptr)
        return 0;
    Platform::CWindowMessage message(CFileSystemListView::WM_USER_FILE_OPERATION, reinterpret_cast<WPARAM>(operation),
                                     0);
    UILib::CMessageEvent event(message);
    QCoreApplication::sendEvent(frame, &event);
    return event.Answer();
}
