/*
 * Answers the peer's cancel call by posting to the current page, without waiting.
 */
#include "zelvio/RemoteCancelCallback.h"

#include "zelvio/ShellMessages.h"

void CRemoteCancelCallback::Invoke(Transports::CCallbackParams& params) {
    windows_.PostToActivePage(WM_PEER_CANCELLED);
    params.outputBuffer = new Base::ByteArray();
}
