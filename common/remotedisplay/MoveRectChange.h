#pragma once
#include "base/WinTypes.h"
#include "remotedisplay/DisplayRect.h"
#include "remotedisplay/MonitorStateChange.h"

namespace RemoteDisplay {

// Pixels moved within one monitor: the area of the destination's size whose top-left
// corner is the source point goes to the destination rectangle.
class CMoveRectChange : public CMonitorStateChange {
public:
    // A null rectangle throws ArgumentNullException "Argument destRect is NULL".
    CMoveRectChange(const POINT& source, Base::SmartPtr<CDisplayRect> destRect);

    const POINT& get_Source() const { return source_; }
    Base::SmartPtr<CDisplayRect> get_DestRect() const { return dest_; }

    // Copies the source area out before writing, so overlapping areas move correctly.
    int Apply(const Base::SmartPtr<CMonitorState>& monitorState) override;
    // Source x and y, then the destination rectangle: 16 bytes.
    int Serialize(Base::Stream* s) override;
    MonitorChangeType GetType() override { return MonitorChangeType::MoveRect; }

    static Base::SmartPtr<CMoveRectChange> Deserialize(Base::Stream* s);

private:
    POINT source_;
    Base::SmartPtr<CDisplayRect> dest_;
};

} // namespace RemoteDisplay
