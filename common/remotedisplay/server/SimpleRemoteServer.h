#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "server/WindowServer.h"
#include "transportsex/CommunicationChannel.h"

namespace RemoteDisplay {

// The captured side's remote-display server as the application holds it: one window
// server on the peer channel. Initialize, StartSession, CloseSession and Stop are
// called by the application (the session ones also from dispatcher threads).
class CSimpleRemoteServer : public virtual Base::Object {
public:
    // A null channel throws ArgumentNullException "Argument channel is NULL". Makes a
    // new window server with its display window and registers the calls on the
    // channel; 1 when both succeeded.
    virtual int Initialize(Base::SmartPtr<Transports::CCommunicationChannel> channel);
    // Opens the viewer's session; 0 without a window server.
    virtual int StartSession(int flags);
    // Closes it; 1 when a session was open.
    virtual int CloseSession();
    // Closes any session; 0 without a window server.
    virtual int Stop();

    Base::SmartPtr<CWindowServer> GetWindowServer() { return windowServer_; }

protected:
    // The window server Initialize builds; tests give one with a fake display window.
    virtual Base::SmartPtr<CWindowServer> MakeWindowServer() { return new CWindowServer(); }

private:
    Base::SmartPtr<Transports::CCommunicationChannel> channel_;
    Base::SmartPtr<CWindowServer> windowServer_;
};

} // namespace RemoteDisplay
