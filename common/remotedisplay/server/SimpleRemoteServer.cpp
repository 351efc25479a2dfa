/*
 * Passes the application's session calls on to one window server, which exists only after
 * Initialize; until then those calls return 0.
 */
#include "server/SimpleRemoteServer.h"

#include "base/Exception.h"

namespace RemoteDisplay {

int CSimpleRemoteServer::Initialize(Base::SmartPtr<Transports::CCommunicationChannel> channel) {
    if (!channel) Base::Throw<Base::ArgumentNullException>(u"Argument channel is NULL");
    channel_ = channel;
    windowServer_ = MakeWindowServer();
    // The && skips UseChannel when no display window could be made, so no call is registered then.
    return windowServer_->CreateDisplayWindow() && windowServer_->UseChannel(channel) ? 1 : 0;
}

int CSimpleRemoteServer::StartSession(int flags) {
    return windowServer_ ? windowServer_->StartSession(flags) : 0;
}

int CSimpleRemoteServer::CloseSession() {
    return windowServer_ ? windowServer_->CloseSession() : 0;
}

int CSimpleRemoteServer::Stop() {
    return windowServer_ ? windowServer_->Stop() : 0;
}

} // namespace RemoteDisplay
