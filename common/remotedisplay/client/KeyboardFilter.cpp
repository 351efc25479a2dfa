/*
 * Decides from the virtual key and modifier state what may go to the peer, and keeps the list of
 * keys held down there. IsSendable touches no state, so the list changes only through Sent and
 * TakePressed.
 */
#include "client/KeyboardFilter.h"

#include <algorithm>

namespace RemoteDisplay {

namespace {

constexpr WORD VkTab = 0x09;
constexpr WORD VkEscape = 0x1B;
// Mouse buttons, Print Screen, the two Windows keys and Sleep.
constexpr WORD NeverSent[] = {0x01, 0x02, 0x04, 0x05, 0x06, 0x2C, 0x5B, 0x5C, 0x5F};

} // namespace

bool CKeyboardFilter::IsSendable(DWORD virtualKey, bool altHeld, bool ctrlHeld) {
    // The high bits are dropped first: 0x1005B is compared as 0x5B and refused.
    const WORD key = static_cast<WORD>(virtualKey & 0xFFFF);
    if (std::find(std::begin(NeverSent), std::end(NeverSent), key) != std::end(NeverSent))
        return false;
    if (key == VkTab && altHeld)
        return false;
    if (key == VkEscape && (altHeld || ctrlHeld))
        return false;
    return true;
}

void CKeyboardFilter::Sent(KeyboardEventType type, WORD virtualKey) {
    auto it = std::find(pressed_.begin(), pressed_.end(), virtualKey);
    // Key repeat can bring several downs before one up, so a listed key is not added again and a
    // single release removes it.
    if (type == KeyboardEventType::KeyDown) {
        if (it == pressed_.end())
            pressed_.push_back(virtualKey);
    } else if (it != pressed_.end()) {
        pressed_.erase(it);
    }
}

std::vector<WORD> CKeyboardFilter::TakePressed() {
    std::vector<WORD> pressed;
    // The swap empties the member, so a second call returns an empty list.
    pressed.swap(pressed_);
    return pressed;
}

bool CKeyboardFilter::IsPressed(WORD virtualKey) const {
    return std::find(pressed_.begin(), pressed_.end(), virtualKey) != pressed_.end();
}

} // namespace RemoteDisplay
