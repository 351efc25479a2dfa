#pragma once
#include "base/SmartPtr.h"
#include "transportsex/CommunicationChannel.h"
#include "zelvio/IRemoteDisplayServer.h"
#include "zelvio/ISystemSettingsAdjuster.h"
#include "zelvio/ShellWindows.h"

// What the application's own remote calls (the peer telling that it is busy, or that it
// is about to view this PC's screen) need of the UI state: the windows to notify, the
// peer-busy flag, the channel, the remote-display server and the desktop adjuster. The
// UI state implements it; the calls hold it by reference and it outlives their threads.
class IShellState {
public:
    // Sets the peer-busy flag to `busy` and answers 1 only when that changed it; any thread.
    virtual int ChangePeerBusy(int busy) = 0;
    // The sync engine's channel; null before the connection starts.
    virtual Base::SmartPtr<Transports::CCommunicationChannel> get_Channel() const = 0;
    // Null when the program has no remote-display server or no adjuster.
    virtual Base::SmartPtr<IRemoteDisplayServer> get_RemoteServer() const = 0;
    virtual Base::SmartPtr<ISystemSettingsAdjuster> get_SettingsAdjuster() const = 0;
    // The windows the peer's notices go to.
    virtual CShellWindows& get_Windows() = 0;

protected:
    virtual ~IShellState() = default;
};
