/*
 * Stands in for a connected peer: the test puts a display state in, the view reads clones of it,
 * and what the view sends piles up in vectors in call order. Nothing runs by itself, so a test
 * causes an update by invoking the stored callback.
 */
#pragma once
// A remote client for the view's tests: it hands out a state the test sets, keeps the
// view's update callback instead of polling, and records what the view sends.
#include "client/RemoteClientBase.h"
#include "remotedisplay/KeyboardInputEvent.h"
#include "remotedisplay/MouseInputEvent.h"

#include <string>
#include <vector>

namespace RemoteViewTest {

class FakeRemoteClient : public RemoteDisplay::CRemoteClientBase {
public:
    int IsConnected() override { return 1; }
    Base::String GetChannelName() override { return u"Test Channel"; }
    Transports::ChannelStatistics GetChannelStatistics() override { return {}; }
    int StartPollingForChanges(Base::SmartPtr<RemoteDisplay::CDisplayUpdateCallback> callback) override {
        callback_ = callback;
        return 1;
    }
    Base::SmartPtr<RemoteDisplay::CDisplayState> GetDisplayState() override {
        // Reads are counted even while the state is null, which lets a test prove that two update
        // requests led to one read.
        ++stateReads;
        return state.IsNull() ? nullptr : state->Clone();
    }
    int SendInputEvent(Base::SmartPtr<RemoteDisplay::CInputEvent> event) override {
        using namespace RemoteDisplay;
        // A left press at 320,0 is recorded as "mouse 2 320,0 0" and a Tab press as "down 9". An
        // event of another kind leaves no entry but still returns 1.
        if (auto* mouse = dynamic_cast<CMouseInputEvent*>(event.get()))
            sent.push_back("mouse " + std::to_string(static_cast<int>(mouse->get_EventType())) + " " +
                           std::to_string(mouse->get_X()) + "," + std::to_string(mouse->get_Y()) + " " +
                           std::to_string(static_cast<LONG>(mouse->get_Data())));
        else if (auto* key = dynamic_cast<CKeyboardInputEvent*>(event.get()))
            sent.push_back(std::string(key->get_EventType() == KeyboardEventType::KeyDown ? "down " : "up ") +
                           std::to_string(key->get_VirtualKey()));
        return 1;
    }
    int SendClipboardState(Base::SmartPtr<RemoteDisplay::CClipboardState> clipboard) override {
        clipboards.push_back(clipboard);
        return 1;
    }

    Base::SmartPtr<RemoteDisplay::CDisplayUpdateCallback> callback_;
    // Null until a test sets it; the view then gets a null state.
    Base::SmartPtr<RemoteDisplay::CDisplayState> state;
    int stateReads = 0;
    std::vector<std::string> sent;
    std::vector<Base::SmartPtr<RemoteDisplay::CClipboardState>> clipboards;
};

} // namespace RemoteViewTest
