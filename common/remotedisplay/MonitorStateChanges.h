#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "base/WinTypes.h"
#include "remotedisplay/MonitorStateChange.h"

namespace RemoteDisplay {

using MonitorStateChangeList = Base::List<Base::SmartPtr<CMonitorStateChange>>;

// The records of one monitor, matched to it by id, in the order they are applied.
class CMonitorStateChanges : public virtual Base::Object {
public:
    // A null list throws ArgumentNullException "Argument changeList is NULL".
    CMonitorStateChanges(DWORD id, Base::SmartPtr<MonitorStateChangeList> changeList);

    DWORD get_MonitorId() const { return id_; }
    Base::SmartPtr<MonitorStateChangeList> get_Changes() const { return changes_; }

    // Id, record count, then each record's type and body; 0 when a record cannot be
    // written.
    int Serialize(Base::Stream* s) const;
    // Null for an unknown record type or a refused record. Short reads throw
    // IOException "ReadPrimitive failed".
    static Base::SmartPtr<CMonitorStateChanges> Deserialize(Base::Stream* s);

private:
    DWORD id_;
    Base::SmartPtr<MonitorStateChangeList> changes_;
};

} // namespace RemoteDisplay
