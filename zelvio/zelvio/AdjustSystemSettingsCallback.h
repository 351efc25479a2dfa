#pragma once
#include "transportsex/ChannelCallback.h"

#include <atomic>
#include <mutex>

class IShellState;

// "UI_AdjustSystemSettings": the peer's viewer is about to show this PC's screen (i32
// on non-zero) or is done with it (0).
//  on: compression on (its setting saved), the main window minimised, the desktop
//      effects switched off, and the remote-display server's session opened;
//  off: the session closed first, compression back as saved, the effects put back,
//      the main window restored.
// The screen is thus served only between an "on" and the following "off". The answer
// is the i32 result of the adjuster's Adjust or Restore (0 without an adjuster).
// Calls that arrive at once on several dispatcher threads run one after the other.
class CAdjustSystemSettingsCallback : public Transports::CChannelCallback {
public:
    // The UI state must outlive the channel's threads.
    explicit CAdjustSystemSettingsCallback(IShellState& uiState) : uiState_(uiState) {}
    // An input shorter than four bytes throws IOException "ReadPrimitive failed".
    void Invoke(Transports::CCallbackParams& params) override;

    // The compression setting saved by the last "on"; 1 until then.
    int get_SavedCompression() const { return savedCompression_.load(); }

private:
    int SwitchOn();
    int SwitchOff();

    IShellState& uiState_;
    std::mutex switching_;
    std::atomic<int> savedCompression_{1};
};
