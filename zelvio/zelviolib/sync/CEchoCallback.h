#pragma once
#include "transportsex/ChannelCallback.h"

namespace ZelvioLib {

// The procedure "TEST_Echo" that the connection test of the peer's sync engine calls:
// it answers with exactly the bytes it was sent. The application registers it on the
// connected channel. Runs on the channel's dispatcher threads; no state.
class CEchoCallback : public Transports::CChannelCallback {
public:
    static constexpr const char16_t* Name = u"TEST_Echo";

    CEchoCallback() = default;

    // The output becomes a copy of all the input bytes.
    void Invoke(Transports::CCallbackParams& params) override;

protected:
    ~CEchoCallback() override = default;
};

} // namespace ZelvioLib
