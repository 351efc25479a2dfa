/*
 * Builds the channel-and-delay record, checking for null inside the initialiser list because a
 * const member cannot be assigned in the constructor body.
 */
#include "transportsex/ChannelInfo.h"

#include "base/Exception.h"

namespace Transports {

namespace {

Base::SmartPtr<CCommunicationChannel> Checked(Base::SmartPtr<CCommunicationChannel> channel) {
    if (channel.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument channel is NULL");
    return channel;
}

} // namespace

CChannelInfo::CChannelInfo(Base::SmartPtr<CCommunicationChannel> ch, DWORD delay)
    : channel(Checked(ch)), connectionDelay(delay) {}

} // namespace Transports
