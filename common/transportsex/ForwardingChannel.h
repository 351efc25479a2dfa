#pragma once
#include "base/SmartPtr.h"
#include "transportsex/CommunicationChannel.h"

namespace Transports {

// A channel that hands its operations to another channel once it has one (the
// multi-channel to its active member, the discovery channel to the TCP channel it made).
// Until then it answers as a channel without a peer: not connected, zeroed statistics,
// calls and answers refused (0), getters 0, setters ignored.
class CForwardingChannel : public CCommunicationChannel {
public:
    using CCommunicationChannel::CCommunicationChannel;

    int IsConnected() override;
    std::uint64_t GetLinkNumber() override;
    ChannelStatistics GetStatistics() override;
    int SendRPC(const char16_t* name, CCallbackParams& params, DWORD timeoutMs) override;
    int SendResponse(Base::SmartPtr<CRpcRequest> request) override;

    int get_CompressionEnabled() override;
    void set_CompressionEnabled(int value) override;
    CompressionType get_CompressionType() override;
    void set_CompressionType(CompressionType value) override;
    int get_CompressionLevel() override;
    void set_CompressionLevel(int value) override;
    int get_ChannelOption() override;
    void set_ChannelOption(int value) override;
    int get_AutoReconnect() override;
    void set_AutoReconnect(int value) override;

protected:
    // The channel to hand operations to, or null; taken under the subclass's lock, and
    // called without it.
    virtual Base::SmartPtr<CCommunicationChannel> GetForwardTarget() = 0;
};

} // namespace Transports
