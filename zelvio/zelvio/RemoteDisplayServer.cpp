/*
 * Forwards the shell's remote-display calls to the one server object it owns for its whole life.
 */
#include "zelvio/RemoteDisplayServer.h"

int CRemoteDisplayServer::Initialize(Base::SmartPtr<Transports::CCommunicationChannel> channel) {
    return server_->Initialize(channel);
}

int CRemoteDisplayServer::OpenSession() { return server_->StartSession(0); }

int CRemoteDisplayServer::CloseSession() { return server_->CloseSession(); }

int CRemoteDisplayServer::Stop() {
    const int stopped = server_->Stop();
    // The window server, when there is one, releases the channel separately, after the stop.
    if (auto windowServer = server_->GetWindowServer()) windowServer->ReleaseChannel();
    return stopped;
}
