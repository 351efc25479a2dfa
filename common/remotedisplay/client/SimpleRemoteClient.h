#pragma once
#include "client/RemoteClientBase.h"
#include "transportsex/CommunicationChannel.h"

namespace RemoteDisplay {

// The remote-display client over one peer channel, asking for 16 bpp images.
class CSimpleRemoteClient : public CRemoteClientBase {
public:
    static constexpr unsigned kColorDepth = 16;

    // A null channel throws ArgumentNullException "Argument channel is NULL". Returns 1.
    virtual int Initialize(Base::SmartPtr<Transports::CCommunicationChannel> channel);
    int IsConnected() override;
    // "Unknown Channel" before Initialize.
    Base::String GetChannelName() override;
    // All zero before Initialize.
    Transports::ChannelStatistics GetChannelStatistics() override;
    // Stops polling.
    int Close() override { return StopPollingForChanges(); }

private:
    Base::SmartPtr<Transports::CCommunicationChannel> GetChannel();

    Base::Lock lock_;
    Base::SmartPtr<Transports::CCommunicationChannel> channel_;
};

} // namespace RemoteDisplay
