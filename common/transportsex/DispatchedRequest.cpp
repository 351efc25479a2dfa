/*
 * Builds the two kinds of queue entry; refusing a null request in the first constructor keeps a
 * call from being mistaken for the connection-ended notice, whose request stays null.
 */
#include "transportsex/DispatchedRequest.h"

#include "base/Exception.h"

namespace Transports {

CDispatchedRequest::CDispatchedRequest(Base::SmartPtr<CRpcRequest> r, Base::SmartPtr<CChannelCallback> c) {
    if (r.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument request is NULL");
    if (c.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument callback is NULL");
    request = r;
    callback = c;
}

CDispatchedRequest::CDispatchedRequest(Base::SmartPtr<CChannelCallback> c) {
    if (c.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument callback is NULL");
    callback = c;
}

} // namespace Transports
