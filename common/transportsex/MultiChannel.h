#pragma once
#include "base/List.h"
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "platform/QueueTask.h"
#include "platform/QueueWorkItem.h"
#include "transportsex/ChannelInfo.h"
#include "transportsex/ForwardingChannel.h"

#include <atomic>
#include <vector>

namespace Transports {

// One channel made of several: it starts all its members (the cable and the network,
// say), keeps the first that reports a connection as its active channel, stops the
// others, and from then on hands every operation to the active one. Reports of the
// active member's losses and recoveries pass through to the status callback; reports
// of the others never do.
//
// The choice is made under the lock; the losers are stopped afterwards, outside it, on
// the queue task, so the winner's reporting thread (its I/O thread, which also keeps
// its link alive) is never held up by them, and a loser that is reporting at that very
// moment is never waited for while it waits for the lock. Forwarding operations hold
// the lock only to copy the active channel; without one they answer as a channel
// without a peer.
class CMultiChannel : public CForwardingChannel {
public:
    using ChannelList = Base::List<Base::SmartPtr<CChannelInfo>>;

    // Receives one member's status reports.
    class CMultiChannelCallback : public StatusCallback {
    public:
        explicit CMultiChannelCallback(CMultiChannel* owner);
        void OnStatus(ChannelStatus status) override;
        // The owner is going away: later reports are dropped.
        void Detach();

    private:
        std::atomic<CMultiChannel*> owner;
    };

    // Delivers a member's report once its connection delay has passed.
    class CConnectionWorkItem : public Platform::CQueueWorkItem {
    public:
        // "Argument multiChannel is NULL", "Argument callback is NULL".
        CConnectionWorkItem(CMultiChannel* owner, Base::SmartPtr<CMultiChannelCallback> callback, ChannelStatus status,
                            DWORD delay);
        // Waits out the delay (cancelling shortens the wait) and reports.
        int Execute(Base::SmartPtr<Platform::CEvent> cancelEvent) override;

    private:
        CMultiChannel* owner;
        Base::SmartPtr<CMultiChannelCallback> callback;
        ChannelStatus status;
        DWORD delay;
    };

    // The members report to the multi-channel from now on. A null list throws
    // ArgumentNullException "Argument channels is NULL"; an empty one never connects.
    CMultiChannel(Base::SmartPtr<StatusCallback> statusCallback, Base::SmartPtr<ChannelList> channels);
    // Stops.
    ~CMultiChannel() override;
    CMultiChannel(const CMultiChannel&) = delete;
    CMultiChannel& operator=(const CMultiChannel&) = delete;

    // Starts the queue task and every member not yet dropped; the OR of their results.
    int Start() override;
    // Stops the queue task, every member not yet dropped, the losers not yet stopped and
    // the active channel; the OR of their results. The active channel stays chosen.
    int Stop() override;
    // On the active channel, or before there is one on every member, so that whichever
    // wins has the procedure. "Argument CallbackName is NULL or empty", "Argument
    // Callback is NULL".
    void RegisterRPC(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) override;
    void UnregisterRPC(const char16_t* name) override;
    // The active channel's name, or "Multi Channel".
    Base::String GetChannelName() override;
    // The active channel's kind (it stays chosen after a loss), or Unknown.
    LinkKind GetLinkKind() override;
    // The connection delay of the callback's member while none is active; else 0.
    // A null callback throws ArgumentNullException "Argument callback is NULL".
    DWORD GetConnectionDelay(Base::SmartPtr<CMultiChannelCallback> callback);
    // A member connected: the first becomes the active channel. Reports Connected when
    // the report came from the active member.
    void ChannelConnected(Base::SmartPtr<CMultiChannelCallback> callback);
    // Reports Disconnected when the report came from the active member.
    void ChannelDisconnected(Base::SmartPtr<CMultiChannelCallback> callback);

private:
    class CStopLosersWorkItem;

    Base::SmartPtr<CCommunicationChannel> GetForwardTarget() override { return GetActive(); }
    Base::SmartPtr<CCommunicationChannel> GetActive();
    bool IsActive(const Base::SmartPtr<CMultiChannelCallback>& callback);
    int IndexOfCallback(const Base::SmartPtr<CMultiChannelCallback>& callback) const;
    std::vector<Base::SmartPtr<CCommunicationChannel>> ListedMembers();
    // Stops the members the choice left behind; 1 when any of them had been started.
    int StopLosers();
    void StopQueueTask();

    Base::SmartPtr<ChannelList> members;
    Base::SmartPtr<Base::List<Base::SmartPtr<CMultiChannelCallback>>> callbacks;
    Base::SmartPtr<CCommunicationChannel> active;
    Base::SmartPtr<CMultiChannelCallback> activeCallback_;
    std::vector<Base::SmartPtr<CCommunicationChannel>> losers_;  // chosen against, not yet stopped
    Base::Lock lock;
    Base::SmartPtr<Platform::CQueueTask> queueTask;
};

} // namespace Transports
