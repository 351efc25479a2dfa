#include "zelvio/IRemoteDisplayProvider.h"

#include "zelvio/DesktopSettingsAdjuster.h"
#include "zelvio/RemoteDisplayServer.h"

namespace {

// This PC's X screen is served, with the desktop's effects switched off meanwhile.
class CX11RemoteDisplay : public IRemoteDisplayProvider {
public:
    Base::SmartPtr<IRemoteDisplayServer> CreateServer() override { return new CRemoteDisplayServer(); }
    Base::SmartPtr<ISystemSettingsAdjuster> CreateSettingsAdjuster() override { return new CDesktopSettingsAdjuster(); }
};

} // namespace

Base::SmartPtr<IRemoteDisplayProvider> IRemoteDisplayProvider::Default() {
    return Base::SmartPtr<IRemoteDisplayProvider>(new CX11RemoteDisplay());
}
