/*
 * Supplies what channel implementations share: argument checks, defaults for name, link kind and
 * link number, and MakeRemoteCall on top of the virtual SendRPC. Argument errors throw, while a
 * failed call comes back as 0. The constructor stores its callback through SetStatusCallback, so
 * both ways in refuse null.
 */
#include "transportsex/CommunicationChannel.h"

#include "base/Exception.h"

namespace Transports {

CCommunicationChannel::CCommunicationChannel(Base::SmartPtr<StatusCallback> callback) { SetStatusCallback(callback); }

void CCommunicationChannel::SetStatusCallback(Base::SmartPtr<StatusCallback> callback) {
    if (callback.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument StatusCallback is NULL");
    statusCallback = callback;
}

Base::String CCommunicationChannel::GetChannelName() { return Base::String(u"Unknown Channel"); }

CCommunicationChannel::LinkKind CCommunicationChannel::GetLinkKind() { return LinkKind::Unknown; }

std::uint64_t CCommunicationChannel::GetLinkNumber() { return IsConnected() != 0 ? 1 : 0; }

int CCommunicationChannel::MakeRemoteCall(const char16_t* name, Base::SmartPtr<Base::ByteArray> input,
                                          Base::SmartPtr<Base::ByteArray>& output, DWORD timeoutMs) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FunctionName is NULL");
    if (input.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument InputBuffer is NULL");
    // The answer starts as an empty array, so a SendRPC that reports success without replacing it
    // still fails the length test below.
    CCallbackParams params(input, new Base::ByteArray());
    if (!SendRPC(name, params, timeoutMs) || params.outputBuffer.IsNull() || params.outputBuffer->get_Length() == 0)
        return 0;
    // Assigned only after all the tests, which keeps the caller's output as it was on failure.
    output = params.outputBuffer;
    return 1;
}

void CCommunicationChannel::CheckSendArguments(const char16_t* name, const CCallbackParams& params) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument CallbackName is NULL");
    // A null input passes this check, and one of exactly MAX_PAYLOAD_SIZE bytes is still accepted.
    if (params.inputBuffer && params.inputBuffer->get_Length() > MAX_PAYLOAD_SIZE)
        Base::Throw<Base::InvalidArgumentException>(u"Input Buffer is too long (> MAX_PAYLOAD_SIZE)");
}

void CCommunicationChannel::CheckProcedureName(const char16_t* name) {
    // Stricter than the send check, which lets an empty name through.
    if (Base::String::IsNullOrEmpty(name))
        Base::Throw<Base::ArgumentNullException>(u"Argument CallbackName is NULL or empty");
}

void CCommunicationChannel::CheckRegisterArguments(const char16_t* name,
                                                   const Base::SmartPtr<CChannelCallback>& callback) {
    CheckProcedureName(name);
    if (callback.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Callback is NULL");
}

} // namespace Transports
