/*
 * Collects the changes of one poll, streams them and replays them on a display state. The stream
 * holds two counted lists, display-level records and then monitor entries, and Deserialize must
 * read them in that order. Apply follows the same order and is not transactional: a failure leaves
 * the state partly changed.
 */
#include "remotedisplay/DisplayStateChanges.h"

#include "base/Exception.h"
#include "base/Primitive.h"

namespace RemoteDisplay {

CDisplayStateChanges::CDisplayStateChanges() : display_(new DisplayStateChangeList()), monitors_(new MonitorChangesList()) {}

bool CDisplayStateChanges::IsEmpty() const {
    if (display_->get_Count() != 0)
        return false;
    // An entry with an empty record list does not count as a change, so the monitor count alone
    // would not do.
    for (const auto& entry : monitors_)
        if (entry->get_Changes()->get_Count() != 0)
            return false;
    return true;
}

int CDisplayStateChanges::Apply(const Base::SmartPtr<CDisplayState>& displayState) const {
    if (displayState.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument displayState is NULL");
    // Order matters: each cursor record replaces the pointer state whole, so the last one wins.
    for (const auto& change : display_)
        if (!change->Apply(displayState))
            return 0;
    for (const auto& entry : monitors_) {
        // Looked up anew for each entry; two entries with the same id build on each other's result
        // in list order.
        Base::SmartPtr<CMonitorState> monitor = displayState->GetMonitorState(entry->get_MonitorId());
        if (monitor.IsNull())
            continue;
        for (const auto& change : entry->get_Changes())
            if (!change->Apply(monitor))
                return 0;
    }
    return 1;
}

int CDisplayStateChanges::Serialize(Base::Stream* s) const {
    Base::WritePrimitive<DWORD>(s, static_cast<DWORD>(display_->get_Count()));
    for (const auto& change : display_) {
        // The type goes out here because a record's Serialize writes only its body, and the reader
        // needs the type first to choose a body reader.
        Base::WritePrimitive(s, change->GetType());
        if (!change->Serialize(s))
            return 0;
    }
    // Written even when it is zero, so an empty set takes 8 bytes: two zero counts.
    Base::WritePrimitive<DWORD>(s, static_cast<DWORD>(monitors_->get_Count()));
    for (const auto& entry : monitors_)
        if (!entry->Serialize(s))
            return 0;
    return 1;
}

Base::SmartPtr<CDisplayStateChanges> CDisplayStateChanges::Deserialize(Base::Stream* s) {
    Base::SmartPtr<CDisplayStateChanges> changes = new CDisplayStateChanges();
    DWORD count = 0;
    Base::ReadPrimitive(s, count);
    // Counts are not trusted for any reservation; each record consumes bytes of its own.
    for (DWORD i = 0; i < count; ++i) {
        DisplayChangeType type{};
        Base::ReadPrimitive(s, type);
        Base::SmartPtr<CDisplayStateChange> change = CDisplayStateChange::Deserialize(type, s);
        if (change.IsNull())
            return nullptr;
        changes->display_->Add(change);
    }
    // The variable is reused; from here on it counts the monitor entries.
    Base::ReadPrimitive(s, count);
    for (DWORD i = 0; i < count; ++i) {
        Base::SmartPtr<CMonitorStateChanges> entry = CMonitorStateChanges::Deserialize(s);
        if (entry.IsNull())
            return nullptr;
        changes->monitors_->Add(entry);
    }
    return changes;
}

} // namespace RemoteDisplay
