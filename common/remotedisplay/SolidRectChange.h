#pragma once
#include "base/WinTypes.h"
#include "remotedisplay/DisplayRect.h"
#include "remotedisplay/MonitorStateChange.h"

namespace RemoteDisplay {

// A rectangle filled with one colour, given as a 32-bit pixel (blue bits 0-7, green
// 8-15, red 16-23) and converted to the monitor's depth when applied.
class CSolidRectChange : public CMonitorStateChange {
public:
    // A null rectangle throws ArgumentNullException "Argument rect is NULL".
    CSolidRectChange(Base::SmartPtr<CDisplayRect> rect, DWORD colour);

    Base::SmartPtr<CDisplayRect> get_Rect() const { return rect_; }
    DWORD get_Colour() const { return colour_; }

    // 0, changing nothing, unless the rectangle lies in the monitor's image.
    int Apply(const Base::SmartPtr<CMonitorState>& monitorState) override;
    // The rectangle, then the colour: 12 bytes.
    int Serialize(Base::Stream* s) override;
    MonitorChangeType GetType() override { return MonitorChangeType::SolidRect; }

    static Base::SmartPtr<CSolidRectChange> Deserialize(Base::Stream* s);

private:
    Base::SmartPtr<CDisplayRect> rect_;
    DWORD colour_;
};

} // namespace RemoteDisplay
