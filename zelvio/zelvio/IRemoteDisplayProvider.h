#pragma once
// Where the shell's remote-display objects come from.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "zelvio/IRemoteDisplayServer.h"
#include "zelvio/ISystemSettingsAdjuster.h"

// Makes the captured side's server and the settings adjuster that the UI state owns.
// Either may be null where this PC cannot be viewed; the shell then serves no screen
// and answers the viewer's adjustment requests with 0.
class IRemoteDisplayProvider : public virtual Base::Object {
public:
    virtual Base::SmartPtr<IRemoteDisplayServer> CreateServer() = 0;
    virtual Base::SmartPtr<ISystemSettingsAdjuster> CreateSettingsAdjuster() = 0;

    // The provider of this build: the one place where the remote-display
    // implementation joins the shell.
    static Base::SmartPtr<IRemoteDisplayProvider> Default();
};
