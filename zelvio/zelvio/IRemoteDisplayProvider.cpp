#include "zelvio/IRemoteDisplayProvider.h"

namespace {

// This build has no capture side yet: no server, no adjuster.
class CNoRemoteDisplay : public IRemoteDisplayProvider {
public:
    Base::SmartPtr<IRemoteDisplayServer> CreateServer() override { return nullptr; }
    Base::SmartPtr<ISystemSettingsAdjuster> CreateSettingsAdjuster() override { return nullptr; }
};

} // namespace

Base::SmartPtr<IRemoteDisplayProvider> IRemoteDisplayProvider::Default() {
    return Base::SmartPtr<IRemoteDisplayProvider>(new CNoRemoteDisplay());
}
