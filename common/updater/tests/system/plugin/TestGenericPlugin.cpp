// A Qt generic plugin that only tells that it was loaded: a file "loaded" beside it.
// The Updater's tests hand its folder to the Updater to see whether Qt loads it.
#include <QGenericPlugin>

#include <dlfcn.h>
#include <fstream>
#include <string>

namespace {

__attribute__((constructor)) void TellLoaded() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&TellLoaded), &info) == 0 || info.dli_fname == nullptr) return;
    const std::string path = info.dli_fname;
    std::ofstream(path.substr(0, path.rfind('/')) + "/loaded") << "loaded\n";
}

} // namespace

class CTestGenericPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "TestGenericPlugin.json")

public:
    QObject* create(const QString&, const QString&) override { return nullptr; }
};

#include "TestGenericPlugin.moc"
