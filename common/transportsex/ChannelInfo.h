#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"
#include "transportsex/CommunicationChannel.h"

namespace Transports {

// One member of a multi-channel: the channel, and how long its connection report waits
// before it counts (milliseconds; 0 counts at once).
class CChannelInfo : public virtual Base::Object {
public:
    // A null channel throws ArgumentNullException "Argument channel is NULL".
    CChannelInfo(Base::SmartPtr<CCommunicationChannel> channel, DWORD connectionDelay);

    const Base::SmartPtr<CCommunicationChannel> channel;
    const DWORD connectionDelay;
};

} // namespace Transports
