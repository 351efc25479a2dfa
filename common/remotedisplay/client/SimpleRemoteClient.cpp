/*
 * Binds the client to one channel and answers questions about it. Initialize keeps the channel and
 * hands it to a new CWindowClient; the query methods fetch it through GetChannel and fall back to
 * a default while there is none.
 */
#include "client/SimpleRemoteClient.h"

#include "base/Exception.h"
#include "base/ScopeLock.h"

namespace RemoteDisplay {

int CSimpleRemoteClient::Initialize(Base::SmartPtr<Transports::CCommunicationChannel> channel) {
    if (!channel) Base::Throw<Base::ArgumentNullException>(u"Argument channel is NULL");
    {
        Base::ScopeLock guard(&lock_);
        channel_ = channel;
    }
    SetWindowClient(new CWindowClient(channel, kColorDepth));
    return 1;
}

Base::SmartPtr<Transports::CCommunicationChannel> CSimpleRemoteClient::GetChannel() {
    // The lock covers only the copying of the pointer; callers then use the channel without
    // holding it.
    Base::ScopeLock guard(&lock_);
    return channel_;
}

int CSimpleRemoteClient::IsConnected() {
    auto channel = GetChannel();
    return channel && channel->IsConnected() == 1 ? 1 : 0;
}

Base::String CSimpleRemoteClient::GetChannelName() {
    auto channel = GetChannel();
    return channel ? channel->GetChannelName() : Base::String(u"Unknown Channel");
}

Transports::ChannelStatistics CSimpleRemoteClient::GetChannelStatistics() {
    auto channel = GetChannel();
    return channel ? channel->GetStatistics() : Transports::ChannelStatistics{};
}

} // namespace RemoteDisplay
