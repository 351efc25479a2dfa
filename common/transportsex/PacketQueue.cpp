#include "transportsex/PacketQueue.h"

#include "base/Exception.h"
#include "base/ScopeLock.h"

namespace Transports {

CPacketQueue::CPacketQueue() : queueEvent(Platform::CEvent::Create(false, false)) {}

void CPacketQueue::QueuePacket(Base::SmartPtr<CPacket> packet, bool signal) {
    if (packet.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Packet is NULL");
    {
        Base::ScopeLock hold(&lock_);
        if (packet->type == PacketType::Ping)
            pings_->Add(packet);
        else if (packet->type == PacketType::Pong) {
            pongs_->Clear();
            pongs_->Add(packet);
        } else {
            others_->Add(packet);
            if (packet->type == PacketType::RpcResponse)
                responseBytes_ += packet->payload->get_Length();
        }
        SyncCount();
    }
    if (signal && queueEvent)
        queueEvent->Set();
}

Base::SmartPtr<CPacket> CPacketQueue::DequeuePacket() {
    Base::ScopeLock hold(&lock_);
    Packets* list = NextList();
    return list != nullptr ? TakeFirst(*list) : nullptr;
}

Base::SmartPtr<CPacket> CPacketQueue::DequeuePacketUpTo(std::size_t maxFrameSize) {
    Base::ScopeLock hold(&lock_);
    Packets* list = NextList();
    if (list == nullptr || list->get_Item(0)->GetFrameSize() > maxFrameSize)
        return nullptr;
    return TakeFirst(*list);
}

CPacketQueue::Packets* CPacketQueue::NextList() {
    for (Packets* list : {pongs_.get(), pings_.get(), others_.get()})
        if (list->get_Count() > 0)
            return list;
    return nullptr;
}

int CPacketQueue::GetPingCount() {
    Base::ScopeLock hold(&lock_);
    return pings_->get_Count();
}

void CPacketQueue::ClearCalls() {
    Base::ScopeLock hold(&lock_);
    others_->Clear();
    responseBytes_ = 0;
    SyncCount();
}

void CPacketQueue::SyncCount() {
    count_.store(static_cast<std::size_t>(pings_->get_Count() + pongs_->get_Count() + others_->get_Count()));
}

Base::SmartPtr<CPacket> CPacketQueue::TakeFirst(Packets& list) {
    Base::SmartPtr<CPacket> first = list.get_Item(0);
    list.RemoveAt(0);
    SyncCount();
    if (first->type == PacketType::RpcResponse)
        responseBytes_ -= first->payload->get_Length();
    return first;
}

} // namespace Transports
