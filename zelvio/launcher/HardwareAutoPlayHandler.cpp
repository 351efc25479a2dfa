#include "launcher/HardwareAutoPlayHandler.h"

#include "base/CLog.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "platform/Registry.h"
#include "platform/RegistryKey.h"
#include "platform/Util.h"

namespace Launcher {

namespace {

void Log(const Base::String& text) { Base::CLog::Instance().WriteText(1, text); }

} // namespace

bool CHardwareAutoPlayHandler::IsStartablePath(const Base::String& path) {
    // A relative path would start whatever lies under that name in our working
    // folder, and a cut-short one a different program: both are refused, never run.
    return !path.IsNullOrEmpty() && Platform::CFileSystem::IsDrivePath(path) == 1;
}

Base::String CHardwareAutoPlayHandler::ReadInstallPath() {
    Base::SmartPtr<Platform::CRegistryKey> key = Platform::CRegistry::OpenKey(MachineKey, KEY_READ);
    Base::SmartPtr<Platform::CRegistryValue> value = key.IsNull() ? nullptr : key->GetValue(InstallPathValue);
    if (value.IsNull() || value->get_Type() != REG_SZ) {
        Log(Base::String::Format(u"Kestrun: no InstallPath (REG_SZ) in %s; Holvane is not started", MachineKey));
        return Base::String::Null();
    }
    Base::String path = value->get_StringData();
    if (!IsStartablePath(path)) {
        Log(Base::String::Format(u"Kestrun: InstallPath \"%s\" is not an absolute path of a usable length; "
                                 u"Holvane is not started",
                                 path));
        return Base::String::Null();
    }
    return path;
}

int CHardwareAutoPlayHandler::RegisterInstallPath(const Base::String& programPath) {
    if (!IsStartablePath(programPath)) return 0;
    Base::SmartPtr<Platform::CRegistryKey> key = Platform::CRegistry::CreateKey(MachineKey);
    return !key.IsNull() && key->SetStringValue(InstallPathValue, programPath) == 1 ? 1 : 0;
}

// Trying Holvane's lock tells whether it runs; the lock is let go at once, so that
// the Holvane started next can take it.
bool CHardwareAutoPlayHandler::HolvaneRuns() {
    Platform::CInstanceLock lock(InstanceLockName);
    if (lock.IsHeld()) return false;
    Log(Base::String::Format(u"Kestrun: Holvane runs already (or its lock %S cannot be opened); nothing is started",
                             lock.Path().c_str()));
    return true;
}

int CHardwareAutoPlayHandler::HandleEvent(const char16_t* eventType) {
    Base::String event = eventType ? Base::String(eventType) : Base::String(u"");
    if (event != Base::String(DeviceArrivalEvent)) {
        Log(Base::String::Format(u"Kestrun: event \"%s\" starts nothing", event));
        return 0;
    }
    Base::String path = ReadInstallPath();
    if (path.IsNull() || HolvaneRuns()) return 0;
    int timedOut = 0;
    return Platform::CUtil::ExecuteProgram(path, u"", 0, nullptr, INFINITE, timedOut);
}

} // namespace Launcher
