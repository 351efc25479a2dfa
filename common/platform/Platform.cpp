/*
 * Keeps the shared platform instance and its start-up count under one lock. Start-up holds that
 * lock from the count check to the end of initialisation, so other threads see either no start-up
 * or a finished one.
 */
#include "platform/Platform.h"

#include "base/Lock.h"
#include "base/ScopeLock.h"
#include "platform/PlatformNT.h"
#include "platform/PlatformSource.h"

namespace Platform {

namespace {

// Made by static initialisation, before any thread starts.
Base::SmartPtr<Base::Lock> g_platformLock(new Base::Lock());
Base::SmartPtr<CPlatform> g_platform;
int g_startupCount = 0;

} // namespace

int CPlatform::InitializePlatform() {
    // SetPlatform takes the same lock again on this thread, so the lock must be re-entrant.
    Base::ScopeLock lock(g_platformLock);
    if (g_startupCount > 0) {
        ++g_startupCount;
        return 1;
    }
    COSVersion version;
    if (!version.get_IsValid() || !version.IsSupported())
        return 0;
    Base::SmartPtr<CPlatform> platform(new CPlatformNT(CPlatformSource::GetDefault()));
    // Installed before Initialize runs, so code called from there already gets this instance from
    // GetPlatform.
    SetPlatform(platform);
    int result = platform->Initialize();
    if (result)
        g_startupCount = 1;
    return result;
}

void CPlatform::UninitializePlatform() {
    Base::ScopeLock lock(g_platformLock);
    if (g_startupCount == 0)
        return;
    // Drops only the shared reference; callers still holding a pointer keep the instance alive.
    if (--g_startupCount == 0)
        SetPlatform(nullptr);
}

void CPlatform::SetPlatform(CPlatform* platform) {
    Base::ScopeLock lock(g_platformLock);
    g_platform = platform;
}

Base::SmartPtr<CPlatform> CPlatform::GetPlatform() {
    Base::ScopeLock lock(g_platformLock);
    return g_platform;
}

int CPlatform::GetStartupCount() {
    Base::ScopeLock lock(g_platformLock);
    return g_startupCount;
}

int CPlatform::Initialize() {
    Environment = new CEnvironment();
    UserProfiles = new Base::List<Base::SmartPtr<CUserProfile>>();
    OSVersion = new COSVersion();
    // Failing here leaves the icon cache null, so overrides must check the result before using it.
    if (!OSVersion->get_IsValid())
        return 0;
    IconCache = new CIconCache();
    return 1;
}

} // namespace Platform
