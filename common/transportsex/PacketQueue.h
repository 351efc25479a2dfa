#pragma once
#include "base/List.h"
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "transportsex/Packet.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Transports {

// The outgoing packets of one channel, in three first-in-first-out lists served pongs
// first, then pings, then everything else, so answering the peer's keep-alive is never
// delayed behind a long run of calls. Any thread queues; only the I/O thread dequeues.
// queueEvent is auto-reset and signalled after each packet is in its list, unless the
// queueing thread writes the queue out itself (and signals only when it cannot); since
// one signal may stand for several packets, the I/O thread also dequeues after every
// finished write. Dequeueing is for one thread at a time: the one that writes.
//
// At most one pong waits: a newer one replaces it, since only the newest tick tells the
// peer anything, and a peer that floods pings without reading must not fill memory.
// The payload bytes of the waiting responses are counted, so that the channel can stop
// taking calls while the peer does not read their answers.
class CPacketQueue : public virtual Base::Object {
public:
    // The event is null when the system has no event left.
    CPacketQueue();

    // A null packet throws ArgumentNullException "Argument Packet is NULL". Without
    // `signal`, queueEvent is left alone: the caller sees to it that the packet goes.
    void QueuePacket(Base::SmartPtr<CPacket> packet, bool signal = true);
    // The next packet by priority, or null when all lists are empty.
    Base::SmartPtr<CPacket> DequeuePacket();
    // The next packet by priority if its frame takes at most maxFrameSize bytes; null
    // (and the packet stays first) otherwise, or when all lists are empty.
    Base::SmartPtr<CPacket> DequeuePacketUpTo(std::size_t maxFrameSize);
    // Pings waiting to be sent.
    int GetPingCount();
    // True when no packet waits; without the lock, so possibly stale by the time it
    // is read, as any look at a queue other threads fill.
    bool IsEmpty() const { return count_.load() == 0; }
    // Payload bytes of the responses waiting to be sent.
    std::uint64_t GetResponseBytes() const { return responseBytes_.load(); }
    // Drops the waiting calls and responses; keep-alives stay, as they belong to no
    // session.
    void ClearCalls();

    Base::SmartPtr<Platform::CEvent> queueEvent;

private:
    using Packets = Base::List<Base::SmartPtr<CPacket>>;
    Base::SmartPtr<CPacket> TakeFirst(Packets& list);
    // The list the next packet comes from, or null when all are empty.
    Packets* NextList();
    // Under the lock, after every change of the lists.
    void SyncCount();

    Base::Lock lock_;
    Base::SmartPtr<Packets> pings_{new Packets()};
    Base::SmartPtr<Packets> pongs_{new Packets()};
    Base::SmartPtr<Packets> others_{new Packets()};
    std::atomic<std::uint64_t> responseBytes_{0};
    std::atomic<std::size_t> count_{0};
};

} // namespace Transports
