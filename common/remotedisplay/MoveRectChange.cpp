/*
 * Moves pixels within one monitor's image by way of a temporary copy, after checking that both the
 * source and the destination lie inside. The source's size is not sent but taken from the
 * destination rectangle.
 */
#include "remotedisplay/MoveRectChange.h"

#include "base/Exception.h"
#include "base/Primitive.h"
#include "remotedisplay/MonitorState.h"

namespace RemoteDisplay {

CMoveRectChange::CMoveRectChange(const POINT& source, Base::SmartPtr<CDisplayRect> destRect)
    : source_(source), dest_(destRect) {
    if (dest_.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument destRect is NULL");
}

int CMoveRectChange::Apply(const Base::SmartPtr<CMonitorState>& monitorState) {
    if (monitorState.IsNull())
        return 0;
    Base::SmartPtr<CBitmapImage> image = monitorState->get_Image();
    if (!image->IsRectContained(dest_))
        return 0;
    // The source area has the destination's size; it must lie in the image as well.
    INT64 right = static_cast<INT64>(source_.x) + dest_->GetWidth() - 1;
    // The sums are made in 64 bits because the source may hold any value: y = 2147483647 with
    // height 2 gives 2147483648, which would overflow a LONG and could slip past the check below.
    INT64 bottom = static_cast<INT64>(source_.y) + dest_->GetHeight() - 1;
    // Right and bottom are inclusive, so equality already means outside: in an image 100 wide, x =
    // 90 with width 10 ends at 99 and passes, while x = 91 ends at 100 and is refused.
    if (source_.x < 0 || source_.y < 0 || right >= image->get_Width() || bottom >= image->get_Height())
        return 0;
    Base::SmartPtr<CBitmapImage> moved = image->CopySubImage(
        new CDisplayRect(source_.x, source_.y, static_cast<LONG>(right), static_cast<LONG>(bottom)));
    if (moved.IsNull())
        return 0;
    return image->PasteImage(dest_, moved);
}

int CMoveRectChange::Serialize(Base::Stream* s) {
    Base::WritePrimitive(s, source_.x);
    Base::WritePrimitive(s, source_.y);
    return dest_->Serialize(s);
}

Base::SmartPtr<CMoveRectChange> CMoveRectChange::Deserialize(Base::Stream* s) {
    POINT source{};
    Base::ReadPrimitive(s, source.x);
    Base::ReadPrimitive(s, source.y);
    return new CMoveRectChange(source, CDisplayRect::Deserialize(s));
}

} // namespace RemoteDisplay
