/*
 * Runs several channels side by side and settles on the first that connects. Each member reports
 * through a callback object of its own, which passes the report on directly or, when a connection
 * delay applies, through queueTask. ChannelConnected makes the choice under the lock: it sets
 * active and activeCallback_, moves the other members to losers_ and empties members. The queue
 * task then stops the losers. Once set, active is not cleared again, not even by Stop.
 */
#include "transportsex/MultiChannel.h"

#include "base/Exception.h"
#include "base/ScopeLock.h"

#include <utility>

namespace Transports {

namespace {

void CheckCallback(const void* callback) {
    if (callback == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument callback is NULL");
}

} // namespace

// Stops the losers of the choice on the queue task, away from the winner's thread.
class CMultiChannel::CStopLosersWorkItem : public Platform::CQueueWorkItem {
public:
    explicit CStopLosersWorkItem(CMultiChannel* owner) : owner_(owner) {}
    int Execute(Base::SmartPtr<Platform::CEvent> /*cancelEvent*/) override { return owner_->StopLosers(); }

private:
    CMultiChannel* owner_;
};

// ---------------------------------------------------------------------------------
// The member callbacks and the delayed reports

CMultiChannel::CMultiChannelCallback::CMultiChannelCallback(CMultiChannel* o) : owner(o) {}

void CMultiChannel::CMultiChannelCallback::OnStatus(ChannelStatus status) {
    // Loaded once, so that a Detach on another thread cannot turn the pointer null between the
    // check and the calls below.
    CMultiChannel* const multi = owner.load();
    if (multi == nullptr)
        return;
    // Keeps this callback alive during the report, and is the identity by which the owner finds
    // the member.
    const Base::SmartPtr<CMultiChannelCallback> self = this;
    // A delay gives other members a head start. If one member has delay 0 and another 3000, and
    // both connect together, the first is chosen at once and the second's report finds the choice
    // made.
    const DWORD delay = multi->GetConnectionDelay(self);
    if (delay != 0)
        multi->queueTask->QueueWorkItem(new CConnectionWorkItem(multi, self, status, delay));
    else if (status == Connected)
        multi->ChannelConnected(self);
    else
        multi->ChannelDisconnected(self);
}

void CMultiChannel::CMultiChannelCallback::Detach() { owner = nullptr; }

CMultiChannel::CConnectionWorkItem::CConnectionWorkItem(CMultiChannel* o, Base::SmartPtr<CMultiChannelCallback> c,
                                                        ChannelStatus s, DWORD d)
    : owner(o), callback(c), status(s), delay(d) {
    if (owner == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument multiChannel is NULL");
    CheckCallback(callback.get());
}

int CMultiChannel::CConnectionWorkItem::Execute(Base::SmartPtr<Platform::CEvent> cancelEvent) {
    // The result of the wait is not looked at, so the report is delivered after a cancelled wait
    // too. Without an event there is no wait at all.
    if (cancelEvent)
        cancelEvent->Wait(delay);
    if (status == Connected)
        owner->ChannelConnected(callback);
    else
        owner->ChannelDisconnected(callback);
    return 1;
}

// ---------------------------------------------------------------------------------
// Construction

CMultiChannel::CMultiChannel(Base::SmartPtr<StatusCallback> callback, Base::SmartPtr<ChannelList> channels)
    : CForwardingChannel(callback), members(new ChannelList()),
      callbacks(new Base::List<Base::SmartPtr<CMultiChannelCallback>>()), queueTask(new Platform::CQueueTask()) {
    if (channels.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument channels is NULL");
    for (const Base::SmartPtr<CChannelInfo>& info : channels) {
        // Both lists are filled in step, so an index found in callbacks is also the member's
        // index, until the choice empties members.
        members->Add(info);
        Base::SmartPtr<CMultiChannelCallback> memberCallback = new CMultiChannelCallback(this);
        callbacks->Add(memberCallback);
        info->channel->SetStatusCallback(memberCallback);
    }
}

CMultiChannel::~CMultiChannel() {
    // Members may hold their callbacks longer than this object lives. After stopping, detaching
    // takes away the pointer through which a late report would reach it.
    Stop();
    for (const Base::SmartPtr<CMultiChannelCallback>& callback : callbacks) callback->Detach();
}

// ---------------------------------------------------------------------------------
// Start and stop

void CMultiChannel::StopQueueTask() {
    if (queueTask->IsRunning())
        queueTask->CancelAndWait();
    queueTask->Reset();
}

int CMultiChannel::Start() {
    StopQueueTask();
    // Started before the members, because one of them may report while its own Start is still
    // running, and that report may need the queue.
    queueTask->Start(nullptr);
    int result = 0;
    for (const Base::SmartPtr<CCommunicationChannel>& channel : ListedMembers()) result |= channel->Start();
    return result;
}

// Members are stopped outside the lock: their threads may be reporting, and reports
// take it.
int CMultiChannel::Stop() {
    StopQueueTask();
    int result = 0;
    for (const Base::SmartPtr<CCommunicationChannel>& channel : ListedMembers()) result |= channel->Stop();
    // The queued item may have been cancelled before it ran, so whatever is still in losers_ is
    // stopped here.
    result |= StopLosers();
    // Read only now, so a winner chosen while the loops above were running is stopped as well.
    if (Base::SmartPtr<CCommunicationChannel> channel = GetActive())
        result |= channel->Stop();
    return result;
}

int CMultiChannel::StopLosers() {
    std::vector<Base::SmartPtr<CCommunicationChannel>> losers;
    {
        Base::ScopeLock hold(&lock);
        // The swap hands each loser to one caller only, be it the queue task or Stop. The Stop
        // calls then run without the lock, which a reporting loser may be waiting for.
        losers.swap(losers_);
    }
    int result = 0;
    for (const Base::SmartPtr<CCommunicationChannel>& channel : losers) result |= channel->Stop();
    return result;
}

std::vector<Base::SmartPtr<CCommunicationChannel>> CMultiChannel::ListedMembers() {
    Base::ScopeLock hold(&lock);
    std::vector<Base::SmartPtr<CCommunicationChannel>> listed;
    // The copies hold references, so the caller can go on walking them while a choice empties the
    // member list.
    for (const Base::SmartPtr<CChannelInfo>& info : members) listed.push_back(info->channel);
    return listed;
}

// ---------------------------------------------------------------------------------
// The choice

int CMultiChannel::IndexOfCallback(const Base::SmartPtr<CMultiChannelCallback>& callback) const {
    for (int i = 0; i < callbacks->get_Count(); ++i)
        if (callbacks->get_Item(i).get() == callback.get())
            return i;
    return -1;
}

DWORD CMultiChannel::GetConnectionDelay(Base::SmartPtr<CMultiChannelCallback> callback) {
    CheckCallback(callback.get());
    Base::ScopeLock hold(&lock);
    // After the choice nothing is delayed, so the active member's losses and recoveries pass
    // straight through.
    if (active)
        return 0;
    const int index = IndexOfCallback(callback);
    return index >= 0 && index < members->get_Count() ? members->get_Item(index)->connectionDelay : 0;
}

void CMultiChannel::ChannelConnected(Base::SmartPtr<CMultiChannelCallback> callback) {
    CheckCallback(callback.get());
    bool chosen = false;
    {
        Base::ScopeLock hold(&lock);
        // An existing choice gives -1 and skips the block, for a late member as well as for a
        // winner that reconnects. With three members, a report from the second gives index 1: it
        // becomes active, and members 0 and 2 become losers.
        const int index = active ? -1 : IndexOfCallback(callback);
        if (index >= 0 && index < members->get_Count()) {
            active = members->get_Item(index)->channel;
            activeCallback_ = callback;
            for (int i = 0; i < members->get_Count(); ++i)
                if (i != index)
                    losers_.push_back(members->get_Item(i)->channel);
            members->Clear();
            chosen = true;
        }
    }
    // True for one report only in the object's life, as active is set just once, so the stop is
    // queued once.
    if (chosen)
        queueTask->QueueWorkItem(new CStopLosersWorkItem(this));
    // Asks for the active member and not for chosen, so that the winner's later reconnections are
    // reported too.
    if (IsActive(callback))
        statusCallback->OnStatus(Connected);
}

void CMultiChannel::ChannelDisconnected(Base::SmartPtr<CMultiChannelCallback> callback) {
    CheckCallback(callback.get());
    // Before the choice activeCallback_ is null, so the loss of a member that never won is not
    // reported.
    if (IsActive(callback))
        statusCallback->OnStatus(Disconnected);
}

bool CMultiChannel::IsActive(const Base::SmartPtr<CMultiChannelCallback>& callback) {
    Base::ScopeLock hold(&lock);
    // Compares callbacks because the index no longer leads to a channel once the choice has
    // emptied members.
    return activeCallback_ && activeCallback_.get() == callback.get();
}

Base::SmartPtr<CCommunicationChannel> CMultiChannel::GetActive() {
    Base::ScopeLock hold(&lock);
    // Returns a counted reference, so the caller can use the channel after the lock is released.
    return active;
}

// ---------------------------------------------------------------------------------
// Forwarding

void CMultiChannel::RegisterRPC(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) {
    CheckRegisterArguments(name, callback);
    if (Base::SmartPtr<CCommunicationChannel> channel = GetActive()) {
        channel->RegisterRPC(name, callback);
        return;
    }
    for (const Base::SmartPtr<CCommunicationChannel>& member : ListedMembers()) member->RegisterRPC(name, callback);
}

void CMultiChannel::UnregisterRPC(const char16_t* name) {
    CheckProcedureName(name);
    if (Base::SmartPtr<CCommunicationChannel> channel = GetActive()) {
        channel->UnregisterRPC(name);
        return;
    }
    // Before the choice the name went to every member, so it is withdrawn from every member. After
    // it, only the active channel is changed and the losers keep their registrations.
    for (const Base::SmartPtr<CCommunicationChannel>& member : ListedMembers()) member->UnregisterRPC(name);
}

Base::String CMultiChannel::GetChannelName() {
    Base::SmartPtr<CCommunicationChannel> channel = GetActive();
    return channel ? channel->GetChannelName() : Base::String(u"Multi Channel");
}

CCommunicationChannel::LinkKind CMultiChannel::GetLinkKind() {
    Base::SmartPtr<CCommunicationChannel> channel = GetActive();
    return channel ? channel->GetLinkKind() : LinkKind::Unknown;
}

} // namespace Transports
