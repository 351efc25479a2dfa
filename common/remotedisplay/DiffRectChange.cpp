/*
 * Reads a rectangle of XOR differences and applies it to a monitor's image in place.
 */
#include "remotedisplay/DiffRectChange.h"

#include "remotedisplay/MonitorState.h"

namespace RemoteDisplay {

int CDiffRectChange::Apply(const Base::SmartPtr<CMonitorState>& monitorState) {
    if (monitorState.IsNull())
        return 0;
    // Each record must be applied exactly once, since a second XOR would bring the old pixels
    // back.
    return monitorState->get_Image()->XORRect(rect_, image_);
}

Base::SmartPtr<CDiffRectChange> CDiffRectChange::Deserialize(Base::Stream* s) {
    Base::SmartPtr<CDisplayRect> rect;
    Base::SmartPtr<CBitmapImage> image;
    if (!ReadBody(s, rect, image))
        return nullptr;
    return new CDiffRectChange(rect, image);
}

} // namespace RemoteDisplay
