#pragma once
#include "remotedisplay/ImageRectChange.h"

namespace RemoteDisplay {

// New pixels for a rectangle.
class CBitmapRectChange : public CImageRectChange {
public:
    // Null arguments throw ArgumentNullException "Argument rect is NULL" or
    // "Argument rectPixels is NULL".
    CBitmapRectChange(Base::SmartPtr<CDisplayRect> rect, Base::SmartPtr<CBitmapImage> rectPixels)
        : CImageRectChange(rect, rectPixels, u"Argument rectPixels is NULL") {}

    // 0, changing nothing, unless the pixels fit the monitor (see CMonitorStateChange).
    int Apply(const Base::SmartPtr<CMonitorState>& monitorState) override;
    MonitorChangeType GetType() override { return MonitorChangeType::BitmapRect; }

    static Base::SmartPtr<CBitmapRectChange> Deserialize(Base::Stream* s);
};

} // namespace RemoteDisplay
