#pragma once
#include "transportsex/ChannelCallback.h"

// "UI_VersionCheck": answers the protocol version of this program, a 32-bit value,
// whatever the input.
class CVersionCheckCallback : public Transports::CChannelCallback {
public:
    void Invoke(Transports::CCallbackParams& params) override;
};
