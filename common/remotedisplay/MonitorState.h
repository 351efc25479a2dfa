#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "base/WinTypes.h"
#include "remotedisplay/BitmapImage.h"
#include "remotedisplay/RemoteDisplayTypes.h"

namespace RemoteDisplay {

// One captured monitor: the capture side's number for it, its rotation, its rectangle
// on the virtual desktop (right and bottom EXCLUDED) and its current pixels. The
// pixels change in place under monitor-level change records; the rest is fixed.
class CMonitorState : public virtual Base::Object {
public:
    // A null image throws ArgumentNullException "Argument bitmapImage is NULL".
    CMonitorState(DWORD id, MONITOR_ROTATION rotation, const RECT& rect, Base::SmartPtr<CBitmapImage> bitmapImage);

    DWORD get_Id() const { return id_; }
    MONITOR_ROTATION get_Rotation() const { return rotation_; }
    const RECT& get_Rect() const { return rect_; }
    Base::SmartPtr<CBitmapImage> get_Image() const { return image_; }

    // Id, rotation, rectangle, then the image; the image's result (0 for a depth
    // without wire form, with part of the form already written).
    int Serialize(Base::Stream* s) const;
    // One monitor entry; null when its image is refused. Short reads throw
    // IOException "ReadPrimitive failed".
    static Base::SmartPtr<CMonitorState> Deserialize(Base::Stream* s);

private:
    DWORD id_;
    MONITOR_ROTATION rotation_;
    RECT rect_;
    Base::SmartPtr<CBitmapImage> image_;
};

} // namespace RemoteDisplay
