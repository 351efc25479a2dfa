/*
 * Keeps a monitor's description together with its image and moves both over the stream, with
 * Deserialize reading the fields in the order Serialize wrote them.
 */
#include "remotedisplay/MonitorState.h"

#include "base/Exception.h"
#include "base/Primitive.h"

namespace RemoteDisplay {

CMonitorState::CMonitorState(DWORD id, MONITOR_ROTATION rotation, const RECT& rect,
                             Base::SmartPtr<CBitmapImage> bitmapImage)
    : id_(id), rotation_(rotation), rect_(rect), image_(bitmapImage) {
    // Serialize and the change records use the image without testing it, so a null one must stop
    // here.
    if (image_.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument bitmapImage is NULL");
}

int CMonitorState::Serialize(Base::Stream* s) const {
    Base::WritePrimitive(s, id_);
    Base::WritePrimitive(s, rotation_);
    Base::WritePrimitive(s, rect_);
    return image_->Serialize(s);
}

Base::SmartPtr<CMonitorState> CMonitorState::Deserialize(Base::Stream* s) {
    DWORD id = 0;
    MONITOR_ROTATION rotation{};
    RECT rect{};
    Base::ReadPrimitive(s, id);
    Base::ReadPrimitive(s, rotation);
    Base::ReadPrimitive(s, rect);
    Base::SmartPtr<CBitmapImage> image = new CBitmapImage();
    // The monitor is built only after its image was accepted, so a refused one never yields a
    // half-filled object.
    if (!image->Deserialize(s))
        return nullptr;
    return new CMonitorState(id, rotation, rect, image);
}

} // namespace RemoteDisplay
