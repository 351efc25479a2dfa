#pragma once
#include "remotedisplay/IClipboard.h"

namespace RemoteDisplayTest {

// A clipboard in memory: holds a text (null when empty) and can refuse writes.
class FakeClipboard : public RemoteDisplay::IClipboard {
public:
    Base::String GetText() override { return text; }
    int SetText(const Base::String& value) override {
        if (refuse) return 0;
        text = value;
        return 1;
    }

    Base::String text = Base::String::Null();
    bool refuse = false;
};

} // namespace RemoteDisplayTest
