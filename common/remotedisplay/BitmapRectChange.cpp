/*
 * Applies a rectangle of new pixels by pasting it into the monitor's image, where PasteImage
 * decides whether it fits. Reading returns null on failure before the constructor could throw on a
 * null part.
 */
#include "remotedisplay/BitmapRectChange.h"

#include "remotedisplay/MonitorState.h"

namespace RemoteDisplay {

int CBitmapRectChange::Apply(const Base::SmartPtr<CMonitorState>& monitorState) {
    if (monitorState.IsNull())
        return 0;
    return monitorState->get_Image()->PasteImage(rect_, image_);
}

Base::SmartPtr<CBitmapRectChange> CBitmapRectChange::Deserialize(Base::Stream* s) {
    Base::SmartPtr<CDisplayRect> rect;
    Base::SmartPtr<CBitmapImage> image;
    if (!ReadBody(s, rect, image))
        return nullptr;
    return new CBitmapRectChange(rect, image);
}

} // namespace RemoteDisplay
