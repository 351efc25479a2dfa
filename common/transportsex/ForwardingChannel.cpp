/*
 * Passes channel operations to whatever GetForwardTarget returns, asking again on each operation
 * and answering with zero values when there is none. Two calls in a row may therefore reach
 * different channels, and a connected result does not promise that the next SendRPC finds the same
 * target. The name, link kind and registration are not forwarded here.
 */
#include "transportsex/ForwardingChannel.h"

#include "transportsex/RpcRequest.h"

namespace Transports {

int CForwardingChannel::IsConnected() {
    // The local pointer is fetched once, so the null test and the call use the same target even if
    // the active one changes in between.
    Base::SmartPtr<CCommunicationChannel> target = GetForwardTarget();
    return target ? target->IsConnected() : 0;
}

std::uint64_t CForwardingChannel::GetLinkNumber() {
    Base::SmartPtr<CCommunicationChannel> target = GetForwardTarget();
    return target ? target->GetLinkNumber() : 0;
}

ChannelStatistics CForwardingChannel::GetStatistics() {
    Base::SmartPtr<CCommunicationChannel> target = GetForwardTarget();
    return target ? target->GetStatistics() : ChannelStatistics{};
}

int CForwardingChannel::SendRPC(const char16_t* name, CCallbackParams& params, DWORD timeoutMs) {
    Base::SmartPtr<CCommunicationChannel> target = GetForwardTarget();
    return target ? target->SendRPC(name, params, timeoutMs) : 0;
}

int CForwardingChannel::SendResponse(Base::SmartPtr<CRpcRequest> request) {
    Base::SmartPtr<CCommunicationChannel> target = GetForwardTarget();
    return target ? target->SendResponse(request) : 0;
}

// Generates a getter and setter pair per setting. A value set while there is no target is dropped,
// not kept for a later one.
#define QUOLVEX_FORWARD_PROPERTY(Type, Name)                                   \
    Type CForwardingChannel::get_##Name() {                                    \
        Base::SmartPtr<CCommunicationChannel> target = GetForwardTarget();     \
        return target ? target->get_##Name() : Type{};                         \
    }                                                                          \
    void CForwardingChannel::set_##Name(Type value) {                          \
        if (Base::SmartPtr<CCommunicationChannel> target = GetForwardTarget()) \
            target->set_##Name(value);                                         \
    }

QUOLVEX_FORWARD_PROPERTY(int, CompressionEnabled)
QUOLVEX_FORWARD_PROPERTY(CompressionType, CompressionType)
QUOLVEX_FORWARD_PROPERTY(int, CompressionLevel)
QUOLVEX_FORWARD_PROPERTY(int, ChannelOption)
QUOLVEX_FORWARD_PROPERTY(int, AutoReconnect)

#undef QUOLVEX_FORWARD_PROPERTY

} // namespace Transports
