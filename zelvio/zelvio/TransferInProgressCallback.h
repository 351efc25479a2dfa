#pragma once
#include "transportsex/ChannelCallback.h"

class IShellState;

// "UI_TransferInProgress": the peer tells that it has started one of its tools (i32
// idle 0) or is back at its Tools page (non-zero). When that changes this PC's
// peer-busy flag, the current page is told (WM_PEER_BUSY or WM_PEER_IDLE) and the
// answer is the i32 1; otherwise nothing happens and the answer is 0. Of calls that
// arrive at once on several dispatcher threads, exactly one changes the flag.
class CTransferInProgressCallback : public Transports::CChannelCallback {
public:
    // The UI state must outlive the channel's threads.
    explicit CTransferInProgressCallback(IShellState& uiState) : uiState_(uiState) {}
    // An input shorter than four bytes throws IOException "ReadPrimitive failed"
    // (the peer then gets an empty answer).
    void Invoke(Transports::CCallbackParams& params) override;

private:
    IShellState& uiState_;
};
