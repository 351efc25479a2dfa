#pragma once
#include "remotedisplay/ImageRectChange.h"

namespace RemoteDisplay {

// The XOR of a rectangle's old and new pixels; XORed into the old pixels it gives the
// new ones.
class CDiffRectChange : public CImageRectChange {
public:
    // Null arguments throw ArgumentNullException "Argument rect is NULL" or
    // "Argument rectPixelDiff is NULL".
    CDiffRectChange(Base::SmartPtr<CDisplayRect> rect, Base::SmartPtr<CBitmapImage> rectPixelDiff)
        : CImageRectChange(rect, rectPixelDiff, u"Argument rectPixelDiff is NULL") {}

    // 0, changing nothing, unless the diff fits the monitor (see CMonitorStateChange).
    int Apply(const Base::SmartPtr<CMonitorState>& monitorState) override;
    MonitorChangeType GetType() override { return MonitorChangeType::DiffRect; }

    static Base::SmartPtr<CDiffRectChange> Deserialize(Base::Stream* s);
};

} // namespace RemoteDisplay
