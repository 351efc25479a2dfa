#pragma once
// The captured side of remote display, as the shell drives it.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "transportsex/CommunicationChannel.h"

// Serves this PC's screen to the peer's viewer and takes its input. It registers its
// procedures on the channel, but serves the screen and takes input only while a
// session is open: the shell opens one when the peer's viewer asks to see this PC and
// closes it when the viewer is done. Initialize, Stop: UI thread; OpenSession and
// CloseSession: the channel's dispatcher threads.
class IRemoteDisplayServer : public virtual Base::Object {
public:
    // Registers the remote-display procedures on the channel, before it starts. 1 on success.
    virtual int Initialize(Base::SmartPtr<Transports::CCommunicationChannel> channel) = 0;
    // From now on the screen is served and input taken. 1 on success.
    virtual int OpenSession() = 0;
    // Ends serving: the calls that follow are refused. 1 when a session was open.
    virtual int CloseSession() = 0;
    // Closes any session and lets go of the channel; at shut-down.
    virtual int Stop() = 0;
};
