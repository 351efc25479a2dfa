#pragma once
// The display state the apply target changes: monitor 1 of 16 x 9 pixels and monitor
// 2 of 7 x 5, both of the depth that selector picks (2, 4, 8, 15, 16 or 32), with a
// pixel pattern. The seed writer builds its records against the same state.
#include "remotedisplay/DisplayState.h"

#include <cstdint>
#include <cstring>

namespace RemoteDisplayFuzz {

inline const unsigned kApplyDepths[] = {2, 4, 8, 15, 16, 32};

inline unsigned ApplyDepth(uint8_t selector) { return kApplyDepths[selector % 6]; }

inline Base::SmartPtr<RemoteDisplay::CBitmapImage> PatternImage(unsigned width, unsigned height, unsigned depth) {
    using RemoteDisplay::CBitmapImage;
    unsigned size = static_cast<unsigned>(CBitmapImage::GetBufferSize(width, height, depth));
    Base::SmartPtr<Base::ByteArray> buffer = new Base::ByteArray(size);
    unsigned char mask = depth < 8 ? static_cast<unsigned char>((1u << depth) - 1) : 0xFF;
    for (unsigned i = 0; i < size; ++i)
        buffer->get_Data()[i] = static_cast<unsigned char>(i * 37 + 11) & mask;
    return new CBitmapImage(width, height, depth, buffer);
}

inline Base::SmartPtr<RemoteDisplay::CDisplayState> ApplyTarget(uint8_t selector) {
    using namespace RemoteDisplay;
    unsigned depth = ApplyDepth(selector);
    Base::SmartPtr<MonitorStateList> monitors = new MonitorStateList();
    monitors->Add(new CMonitorState(1, MONITOR_ROTATION::Identity, RECT{0, 0, 16, 9}, PatternImage(16, 9, depth)));
    monitors->Add(new CMonitorState(2, MONITOR_ROTATION::Identity, RECT{16, 0, 23, 5}, PatternImage(7, 5, depth)));
    return new CDisplayState(monitors, new CCursorState(0, 0, 32512));
}

} // namespace RemoteDisplayFuzz
