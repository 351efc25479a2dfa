#pragma once
// The enumerations of the remote-display wire; each travels as a 32-bit little-endian
// integer, and the values are fixed by the peer protocol.
#include <cstdint>

namespace RemoteDisplay {

enum class DisplayChangeType : std::int32_t { Cursor = 1, Clipboard = 2 };

enum class MonitorChangeType : std::int32_t { MoveRect = 1, DiffRect = 2, SolidRect = 3, BitmapRect = 4 };

enum class ClipboardDataType : std::int32_t { UnicodeText = 1 };

// Carried through unchanged; a capture without rotation information reports Identity.
enum class MONITOR_ROTATION : std::int32_t {
    Unspecified = 0,
    Identity = 1,
    Rotate90 = 2,
    Rotate180 = 3,
    Rotate270 = 4,
};

enum class InputEventType : std::int32_t { None = 0, Mouse = 1, Keyboard = 2 };

// One flag value per event, as the viewer sends them.
enum class MouseEventType : std::int32_t {
    Move = 0x0001,
    LeftDown = 0x0002,
    LeftUp = 0x0004,
    RightDown = 0x0008,
    RightUp = 0x0010,
    XDown = 0x0080,
    XUp = 0x0100,
    Wheel = 0x0800,
};

enum class KeyboardEventType : std::int32_t { KeyDown = 1, KeyUp = 2 };

} // namespace RemoteDisplay
