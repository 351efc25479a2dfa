#pragma once
// A display window double: one 16 bpp monitor whose pixels the test paints; every
// change poll reports the painted area as a bitmap record. Records what input and
// clipboard reach it.
#include "base/ScopeLock.h"
#include "remotedisplay/BaseDisplayWindow.h"
#include "remotedisplay/BitmapRectChange.h"
#include "remotedisplay/CursorIdentifier.h"
#include "remotedisplay/MonitorStateChanges.h"

#include <cstring>
#include <vector>

namespace RemoteDisplayServerTest {

using namespace RemoteDisplay;

class FakeDisplayWindow : public CBaseDisplayWindow {
public:
    static constexpr unsigned kWidth = 32, kHeight = 16;

    FakeDisplayWindow() : image_(new CBitmapImage(kWidth, kHeight, 16, new Base::ByteArray(kWidth * kHeight * 2))) {}

    int StartSession(int) override { ++sessionsStarted; return 1; }
    int EndSession() override { ++sessionsEnded; return 1; }
    Base::SmartPtr<CHardwareDetails> GetHardwareDetails() override { return new CHardwareDetails(); }
    Base::SmartPtr<CDisplayState> GetDisplayState(unsigned colorDepth, unsigned) override {
        Base::ScopeLock guard(&lock_);
        if (colorDepth != 16) return nullptr;
        dirty_.clear();
        return MakeState();
    }
    Base::SmartPtr<CDisplayStateChanges> GetDisplayStateChanges(unsigned colorDepth, unsigned) override {
        Base::ScopeLock guard(&lock_);
        if (colorDepth != 16) return nullptr;
        Base::SmartPtr<CDisplayStateChanges> changes(new CDisplayStateChanges());
        if (dirty_.empty()) return changes;
        Base::SmartPtr<MonitorStateChangeList> records(new MonitorStateChangeList());
        for (const auto& rect : dirty_) {
            // A copy of its own: painting after this answer never changes the record.
            records->Add(Base::SmartPtr<CMonitorStateChange>(new CBitmapRectChange(rect, image_->CopySubImage(rect))));
        }
        dirty_.clear();
        changes->get_MonitorChanges()->Add(Base::SmartPtr<CMonitorStateChanges>(new CMonitorStateChanges(1, records)));
        return changes;
    }
    int SendInputEvent(Base::SmartPtr<CInputEvent> inputEvent) override {
        Base::ScopeLock guard(&lock_);
        inputs.push_back(inputEvent);
        return 1;
    }
    int SendClipboardState(Base::SmartPtr<CClipboardState> clipboardState) override {
        Base::ScopeLock guard(&lock_);
        clipboards.push_back(clipboardState);
        return 1;
    }

    // Fills the rectangle (inclusive corners) with one 16-bit value.
    void Paint(LONG left, LONG top, LONG right, LONG bottom, unsigned short value) {
        Base::ScopeLock guard(&lock_);
        unsigned char* pixels = image_->get_Buffer()->get_Data();
        for (LONG y = top; y <= bottom; ++y)
            for (LONG x = left; x <= right; ++x) std::memcpy(pixels + (y * kWidth + x) * 2, &value, 2);
        dirty_.push_back(new CDisplayRect(left, top, right, bottom));
    }
    // The input so far, for a test that reads while the dispatcher threads write.
    std::vector<Base::SmartPtr<CInputEvent>> Inputs() {
        Base::ScopeLock guard(&lock_);
        return inputs;
    }
    Base::SmartPtr<CDisplayState> Current() {
        Base::ScopeLock guard(&lock_);
        return MakeState();
    }

    int sessionsStarted = 0, sessionsEnded = 0;
    std::vector<Base::SmartPtr<CInputEvent>> inputs;
    std::vector<Base::SmartPtr<CClipboardState>> clipboards;

private:
    Base::SmartPtr<CDisplayState> MakeState() {
        Base::SmartPtr<MonitorStateList> monitors(new MonitorStateList());
        const RECT rect{0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
        auto copy = image_->CopySubImage(new CDisplayRect(0, 0, kWidth - 1, kHeight - 1));
        monitors->Add(Base::SmartPtr<CMonitorState>(new CMonitorState(1, MONITOR_ROTATION::Identity, rect, copy)));
        return new CDisplayState(monitors, new CCursorState(3, 4, CCursorIdentifier::kArrow));
    }

    Base::Lock lock_;
    Base::SmartPtr<CBitmapImage> image_;
    std::vector<Base::SmartPtr<CDisplayRect>> dirty_;
};

// A window server over the fake display window.
class FakeWindowServer : public CWindowServer {
public:
    explicit FakeWindowServer(Base::SmartPtr<FakeDisplayWindow> window) : window_(window) {}
    int CreateDisplayWindow() override {
        SetDisplayWindow(window_);
        return 1;
    }

private:
    Base::SmartPtr<FakeDisplayWindow> window_;
};

// Pixels of the first monitor, for comparing two states.
inline std::vector<unsigned char> Pixels(const Base::SmartPtr<CDisplayState>& state) {
    auto image = state->GetFirstMonitorImage();
    auto buffer = image->get_Buffer();
    return {buffer->get_Data(), buffer->get_Data() + buffer->get_Length()};
}

} // namespace RemoteDisplayServerTest
