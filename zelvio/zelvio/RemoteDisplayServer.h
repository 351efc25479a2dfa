#pragma once
#include "server/SimpleRemoteServer.h"
#include "zelvio/IRemoteDisplayServer.h"

// The shell's remote-display server: this PC's X screen served on the peer channel.
class CRemoteDisplayServer : public IRemoteDisplayServer {
public:
    int Initialize(Base::SmartPtr<Transports::CCommunicationChannel> channel) override;
    int OpenSession() override;
    int CloseSession() override;
    int Stop() override;

private:
    const Base::SmartPtr<RemoteDisplay::CSimpleRemoteServer> server_{new RemoteDisplay::CSimpleRemoteServer()};
};
