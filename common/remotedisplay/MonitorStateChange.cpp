/*
 * Maps the type code of a change record to the class that reads its body.
 */
#include "remotedisplay/MonitorStateChange.h"

#include "remotedisplay/BitmapRectChange.h"
#include "remotedisplay/DiffRectChange.h"
#include "remotedisplay/MoveRectChange.h"
#include "remotedisplay/SolidRectChange.h"

namespace RemoteDisplay {

Base::SmartPtr<CMonitorStateChange> CMonitorStateChange::Deserialize(MonitorChangeType type, Base::Stream* s) {
    switch (type) {
    case MonitorChangeType::MoveRect: return CMoveRectChange::Deserialize(s);
    case MonitorChangeType::DiffRect: return CDiffRectChange::Deserialize(s);
    case MonitorChangeType::SolidRect: return CSolidRectChange::Deserialize(s);
    case MonitorChangeType::BitmapRect: return CBitmapRectChange::Deserialize(s);
    // Nothing is read for an unknown type, and as no length precedes the body it cannot be
    // skipped; null tells the caller to give up.
    default: return nullptr;
    }
}

} // namespace RemoteDisplay
