#include "platform/CheckForUpdatesTask.h"

#include "base/Exception.h"
#include "platform/Registry.h"
#include "platform/Updater.h"
#include "platform/Util.h"
#include "platform/WindowMessages.h"

#include <ctime>

namespace Platform {
namespace {

constexpr const char16_t* kCheckForUpdates = u"CheckForUpdates";
constexpr const char16_t* kLastUpdateCheck = u"LastUpdateCheck";

// Exit codes of the Updater's check that answer the question.
constexpr int kNotNewer = 6;
constexpr int kNewer = 7;

// The same key in the user's hive, for a key of the machine hive; null otherwise.
Base::String UserCounterpart(const Base::String& keyName) {
    HKEY root = 0;
    Base::String rootName, subKey;
    if (!CRegistry::ParseFullKeyName(keyName, root, rootName, subKey) || rootName != Base::String(u"HKLM"))
        return Base::String::Null();
    return Base::String::Concat(u"HKCU\\", subKey);
}

} // namespace

CCheckForUpdatesTask::CCheckForUpdatesTask(Base::SmartPtr<CUpdaterInfo> updaterInfo, Base::String updaterFolder)
    : Clock([] { return static_cast<std::int64_t>(std::time(nullptr)); }), info(std::move(updaterInfo)),
      folder(std::move(updaterFolder)) {
    if (!info) Base::Throw<Base::ArgumentNullException>(u"Argument UpdaterInfo is NULL");
}

bool CCheckForUpdatesTask::IsEnabled() const {
    DWORD enabled = 0;
    if (CRegistry::GetDWORD(info->CheckForUpdatesKey, kCheckForUpdates, enabled)) return enabled != 0;
    Base::String userKey = UserCounterpart(info->CheckForUpdatesKey);
    return !userKey.IsNull() && CRegistry::GetDWORD(userKey, kCheckForUpdates, enabled) && enabled != 0;
}

bool CCheckForUpdatesTask::CheckedRecently(CRegistryKey& key) const {
    std::int64_t last = 0;
    if (!CUtil::RegistryValueToTime(key.GetValue(kLastUpdateCheck), last)) return false;
    std::int64_t now = Clock();
    // A stored time that is not earlier than now (the clock was set back) does not count.
    return now > last && now - last < CheckInterval;
}

int CCheckForUpdatesTask::Run() {
    if (!IsEnabled()) return 1;
    Base::SmartPtr<CRegistryKey> key = CRegistry::CreateKey(info->LastUpdateCheckKey);
    if (!key) return 0;
    if (CheckedRecently(*key)) return 1;
    int answer = Base::MakeSmart<CUpdater>(info, folder)->CheckForUpdates();
    if (answer == kNewer) PostMessage(WindowHandle, UpdateMessage, 0, 0);
    if (answer == kNewer || answer == kNotNewer) {
        if (auto value = CUtil::TimeToRegistryValue(Clock(), kLastUpdateCheck)) key->SetValue(value);
    }
    return 1;
}

} // namespace Platform
