#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "remotedisplay/DisplayState.h"
#include "remotedisplay/DisplayStateChange.h"
#include "remotedisplay/MonitorStateChanges.h"

namespace RemoteDisplay {

using DisplayStateChangeList = Base::List<Base::SmartPtr<CDisplayStateChange>>;
using MonitorChangesList = Base::List<Base::SmartPtr<CMonitorStateChanges>>;

// What changed on the captured screen since the previous poll: display-level records
// and per-monitor record lists (several entries may name one monitor). Built by the
// capture side, read and applied by the viewer.
class CDisplayStateChanges : public virtual Base::Object {
public:
    // Two empty lists.
    CDisplayStateChanges();

    Base::SmartPtr<DisplayStateChangeList> get_DisplayChanges() const { return display_; }
    Base::SmartPtr<MonitorChangesList> get_MonitorChanges() const { return monitors_; }

    // True when there is no display-level record and no monitor entry holds a record.
    bool IsEmpty() const;

    // Applies the display-level records in order, then each monitor entry's records to
    // the monitor with its id (entries for unknown ids are skipped). Returns 1, or 0 at
    // the first record that cannot be applied: the records before it stay applied, it
    // and the later ones change nothing. Clipboard text that arrived earlier and has
    // not been taken stays until it is taken or a newer one arrives. A null state
    // throws ArgumentNullException "Argument displayState is NULL".
    int Apply(const Base::SmartPtr<CDisplayState>& displayState) const;

    // n, the display-level records (type, body), m, the monitor entries. 0 when a
    // record cannot be written (the stream then holds a partial form).
    int Serialize(Base::Stream* s) const;
    // Null for an unknown type code or a refused record. Short reads throw IOException
    // "ReadPrimitive failed".
    static Base::SmartPtr<CDisplayStateChanges> Deserialize(Base::Stream* s);

private:
    Base::SmartPtr<DisplayStateChangeList> display_;
    Base::SmartPtr<MonitorChangesList> monitors_;
};

} // namespace RemoteDisplay
