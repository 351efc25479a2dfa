#pragma once
#include "base/WinTypes.h"
#include "remotedisplay/RemoteDisplayTypes.h"

#include <vector>

namespace RemoteDisplay {

// Which keys the remote view passes to the peer, and which keys it holds down there.
// Keys that act on this PC (Alt+Tab, Ctrl+Escape, Alt+Escape) stay here, as do the
// mouse buttons, Print Screen, the Windows keys and Sleep. Every key sent down is
// remembered until it is sent up, so that the view can release them all when it loses
// the keyboard: otherwise a key whose release went to another window would stay down
// on the peer. UI thread.
class CKeyboardFilter {
public:
    // Whether a key event with this virtual key (its low 16 bits) may be sent while
    // Alt and Ctrl are held or not.
    static bool IsSendable(DWORD virtualKey, bool altHeld, bool ctrlHeld);

    // Records an event that was sent.
    void Sent(KeyboardEventType type, WORD virtualKey);
    // The keys sent down and not up since, in the order they went down; forgets them.
    std::vector<WORD> TakePressed();
    bool IsPressed(WORD virtualKey) const;

private:
    std::vector<WORD> pressed_;
};

} // namespace RemoteDisplay
