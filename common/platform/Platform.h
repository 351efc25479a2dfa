#pragma once
// The process-wide root of the platform layer.
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "platform/Environment.h"
#include "platform/IconCache.h"
#include "platform/OSVersion.h"
#include "platform/UserProfile.h"

namespace Platform {

// One instance per process, built by a counted start-up: the machine-wide folder
// variables, the user profiles with the current user's, the OS version, the system
// icons and whether the user is an administrator. Once its start-up has succeeded
// the instance is never changed, so any thread reads it without locking.
class CPlatform : public virtual Base::Object {
public:
    // Counted start-up: the first call builds and installs the instance, later ones
    // only count. 1 when the platform is available afterwards. A failed start-up
    // leaves the count at 0 and its half-built instance installed; the next call
    // builds a new one.
    static int InitializePlatform();
    // Counted shut-down: the call that brings the count to 0 removes the instance.
    // Nothing happens at count 0.
    static void UninitializePlatform();
    // Replaces the process-wide instance; null clears it.
    static void SetPlatform(CPlatform* platform);
    // The process-wide instance; null before the first start-up and after the last
    // shut-down. Waits while a start-up is under way on another thread.
    static Base::SmartPtr<CPlatform> GetPlatform();
    // The number of successful start-ups not yet shut down.
    static int GetStartupCount();

    Base::SmartPtr<CEnvironment> get_Environment() const { return Environment; }
    Base::SmartPtr<Base::List<Base::SmartPtr<CUserProfile>>> get_UserProfiles() const { return UserProfiles; }
    // Null when no profile belongs to the user running the program.
    Base::SmartPtr<CUserProfile> get_CurrentUserProfile() const { return CurrentUserProfile; }
    Base::SmartPtr<COSVersion> get_OSVersion() const { return OSVersion; }
    Base::SmartPtr<CIconCache> get_IconCache() const { return IconCache; }
    int get_IsAdmin() const { return IsAdmin; }

    // Fills the fields; 1 on success. The base part makes the empty environment,
    // profile list and icon cache and reads the OS version.
    virtual int Initialize();

protected:
    CPlatform() = default;

    Base::SmartPtr<CEnvironment> Environment;
    Base::SmartPtr<Base::List<Base::SmartPtr<CUserProfile>>> UserProfiles;
    Base::SmartPtr<CUserProfile> CurrentUserProfile;
    Base::SmartPtr<COSVersion> OSVersion;
    Base::SmartPtr<CIconCache> IconCache;
    int IsAdmin = 0;
};

} // namespace Platform
