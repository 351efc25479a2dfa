#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"

namespace Transports {
class CCommunicationChannel;
}

namespace ZelvioLib {

class CRemoteFileSystemServer;

// Makes this PC's files available to the peer: owns the remote file-system server
// over the channel and starts and stops it. Not started -> started (Start) ->
// stopped (Stop or destruction); a stopped server is not started again.
class CRemoteSystemServer : public virtual Base::Object {
public:
    // A null channel throws ArgumentNullException "Argument channel is NULL".
    // Nothing is registered on the channel yet.
    explicit CRemoteSystemServer(Base::SmartPtr<Transports::CCommunicationChannel> channel);
    // Stops a started server, then releases the server and the channel.
    ~CRemoteSystemServer() override;

    // Registers the file-system procedures on the channel. 1 when they are (also for
    // a second call, which registers nothing again); 0 when the server's start failed.
    virtual int Start();
    // When started: closes and deletes the files the peer created and never closed,
    // and unregisters the procedures. Otherwise nothing.
    virtual void Stop();

private:
    int started_ = 0;
    Base::SmartPtr<Transports::CCommunicationChannel> channel_;
    Base::SmartPtr<CRemoteFileSystemServer> server_;
};

} // namespace ZelvioLib
