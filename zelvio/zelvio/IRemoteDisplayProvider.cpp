#include "zelvio/IRemoteDisplayProvider.h"

#include "remotedisplay/ISystemSettingsBackend.h"
#include "zelvio/DesktopSettingsAdjuster.h"
#include "zelvio/RemoteDisplayServer.h"

namespace {

// This PC's X screen is served; its desktop's effects are switched off while it is
// viewed, through the back end of this session (which puts back at once what a run
// that died left switched off).
class CX11RemoteDisplay : public IRemoteDisplayProvider {
public:
    Base::SmartPtr<IRemoteDisplayServer> CreateServer() override { return new CRemoteDisplayServer(); }
    Base::SmartPtr<ISystemSettingsAdjuster> CreateSettingsAdjuster() override {
        return new CDesktopSettingsAdjuster(RemoteDisplay::ISystemSettingsBackend::ForThisSession());
    }
};

} // namespace

Base::SmartPtr<IRemoteDisplayProvider> IRemoteDisplayProvider::Default() {
    return Base::SmartPtr<IRemoteDisplayProvider>(new CX11RemoteDisplay());
}
