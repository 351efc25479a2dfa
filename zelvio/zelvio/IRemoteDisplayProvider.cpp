#include "zelvio/IRemoteDisplayProvider.h"

#include "zelvio/RemoteDisplayServer.h"

namespace {

// This PC's X screen is served; the settings adjuster is not built yet.
class CX11RemoteDisplay : public IRemoteDisplayProvider {
public:
    Base::SmartPtr<IRemoteDisplayServer> CreateServer() override { return new CRemoteDisplayServer(); }
    Base::SmartPtr<ISystemSettingsAdjuster> CreateSettingsAdjuster() override { return nullptr; }
};

} // namespace

Base::SmartPtr<IRemoteDisplayProvider> IRemoteDisplayProvider::Default() {
    return Base::SmartPtr<IRemoteDisplayProvider>(new CX11RemoteDisplay());
}
