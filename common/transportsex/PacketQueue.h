#pragma once
#include "base/List.h"
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "transportsex/Packet.h"

namespace Transports {

// The outgoing packets of one channel, in three first-in-first-out lists served pongs
// first, then pings, then everything else, so answering the peer's keep-alive is never
// delayed behind a long run of calls. Any thread queues; only the I/O thread dequeues.
// queueEvent is auto-reset and signalled after each packet is in its list; since one
// signal may stand for several packets, the I/O thread also dequeues after every
// finished write.
class CPacketQueue : public virtual Base::Object {
public:
    // The event is null when the system has no event left.
    CPacketQueue();

    // A null packet throws ArgumentNullException "Argument Packet is NULL".
    void QueuePacket(Base::SmartPtr<CPacket> packet);
    // The next packet by priority, or null when all lists are empty.
    Base::SmartPtr<CPacket> DequeuePacket();
    // Pings waiting to be sent.
    int GetPingCount();

    Base::SmartPtr<Platform::CEvent> queueEvent;

private:
    using Packets = Base::List<Base::SmartPtr<CPacket>>;
    static Base::SmartPtr<CPacket> TakeFirst(Packets& list);

    Base::Lock lock_;
    Base::SmartPtr<Packets> pings_{new Packets()};
    Base::SmartPtr<Packets> pongs_{new Packets()};
    Base::SmartPtr<Packets> others_{new Packets()};
};

} // namespace Transports
