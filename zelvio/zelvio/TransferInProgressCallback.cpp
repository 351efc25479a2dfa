/*
 * Turns the peer's idle report into this PC's peer-busy flag and notifies the current page, but
 * only on a real change, so a repeated report posts nothing.
 */
#include "zelvio/TransferInProgressCallback.h"

#include "base/Primitive.h"
#include "zelvio/IShellState.h"
#include "zelvio/ShellMessages.h"

void CTransferInProgressCallback::Invoke(Transports::CCallbackParams& params) {
    Base::MemoryStream input(params.inputBuffer->get_Data(), params.inputBuffer->get_Length());
    std::int32_t idle = 0;
    Base::ReadPrimitive(&input, idle);
    // The call carries idle and the flag holds busy: 0 becomes 1, 5 becomes 0.
    const int busy = idle == 0 ? 1 : 0;
    const std::int32_t changed = uiState_.ChangePeerBusy(busy);
    if (changed)
        uiState_.get_Windows().PostToActivePage(busy ? WM_PEER_BUSY : WM_PEER_IDLE);
    Base::MemoryStream output;
    Base::WritePrimitive(&output, changed);
    params.SetOutput(&output);
}
