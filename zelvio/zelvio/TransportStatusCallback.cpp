/*
 * Posts two connection notices to the main window, each guarded by its own atomic flag.
 */
#include "zelvio/TransportStatusCallback.h"

#include "zelvio/ShellMessages.h"

CTransportStatusCallback::CTransportStatusCallback(const CShellWindows& windows) : windows_(windows) {}

void CTransportStatusCallback::OnStatus(Transports::ChannelStatus status) {
    if (windows_.get_MainWindow() == 0)
        return;
    // Any status other than Connected is treated as a loss.
    if (status == Transports::Connected)
        PostOnce(connectedPosted_, WM_PEER_CONNECTED);
    else
        PostOnce(lostPosted_, WM_PEER_LOST);
}

void CTransportStatusCallback::PostOnce(std::atomic<int>& posted, UINT message) {
    int expected = 0;
    // When two threads report together, only the one that swaps 0 for 1 posts.
    if (posted.compare_exchange_strong(expected, 1))
        windows_.PostToMainWindow(message);
}
