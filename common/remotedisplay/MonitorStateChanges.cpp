/*
 * Carries one monitor's change records as a counted list, each record preceded by its type. The
 * order of the list is kept on both sides, since a later record may build on the pixels an earlier
 * one left.
 */
#include "remotedisplay/MonitorStateChanges.h"

#include "base/Exception.h"
#include "base/Primitive.h"

namespace RemoteDisplay {

CMonitorStateChanges::CMonitorStateChanges(DWORD id, Base::SmartPtr<MonitorStateChangeList> changeList)
    : id_(id), changes_(changeList) {
    if (changes_.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument changeList is NULL");
}

int CMonitorStateChanges::Serialize(Base::Stream* s) const {
    Base::WritePrimitive(s, id_);
    // The count goes out before any record is tried, so after a result of 0 the stream holds an
    // incomplete list and cannot be used as a whole one.
    Base::WritePrimitive<DWORD>(s, static_cast<DWORD>(changes_->get_Count()));
    for (const auto& change : changes_) {
        Base::WritePrimitive(s, change->GetType());
        if (!change->Serialize(s))
            return 0;
    }
    return 1;
}

Base::SmartPtr<CMonitorStateChanges> CMonitorStateChanges::Deserialize(Base::Stream* s) {
    DWORD id = 0, count = 0;
    Base::ReadPrimitive(s, id);
    Base::ReadPrimitive(s, count);
    // Every record takes bytes of its own, so the loop ends with the input at the latest.
    Base::SmartPtr<MonitorStateChangeList> changes = new MonitorStateChangeList();
    for (DWORD i = 0; i < count; ++i) {
        MonitorChangeType type{};
        Base::ReadPrimitive(s, type);
        Base::SmartPtr<CMonitorStateChange> change = CMonitorStateChange::Deserialize(type, s);
        // One unreadable record discards the whole list, because the start of the next record is
        // then unknown.
        if (change.IsNull())
            return nullptr;
        changes->Add(change);
    }
    return new CMonitorStateChanges(id, changes);
}

} // namespace RemoteDisplay
