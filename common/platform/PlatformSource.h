#pragma once
// Where the platform start-up reads the machine: its accounts, their folders, the
// process's rights.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "platform/FolderValues.h"

#include <vector>

namespace Platform {

// The machine as the platform start-up sees it: the raw reads of the system
// (accounts, groups, environment, folders, capabilities), and the folder settings
// that the folder tables read, built from the Linux folders. Every read is virtual so
// that a test can stage another machine.
class CPlatformSource : public virtual Base::Object {
public:
    struct Account {
        Base::String Name;
        DWORD Uid = 0;
        Base::String Home;
    };

    CPlatformSource() = default;

    // Every account of the account database, in its order; 0 when none could be read.
    virtual int GetAccounts(std::vector<Account>& accounts);
    virtual DWORD GetEffectiveUid();
    // The names of the process's groups, its effective group first.
    virtual std::vector<Base::String> GetGroupNames();
    virtual Base::String GetHostName();
    // A variable of the process environment; a null String when it is not set.
    virtual Base::String GetVariable(const char16_t* name);
    virtual int IsDirectory(const Base::String& path);
    // 1 when the process may list and enter the folder.
    virtual int CanReadDirectory(const Base::String& path);
    // Makes a capability effective when the process is permitted to hold it; 1 only
    // when it is effective afterwards.
    virtual int RaiseCapability(int capability);

    // Whether the process acts as an administrator: effective uid 0, or membership of
    // the group sudo, wheel or admin.
    int IsAdministrator();

    // The SID-like text of an account, "S-1-22-1-<uid>".
    static Base::String GetSidText(DWORD uid);

    // The home folder of an account: for the process's own account CUserFolders's
    // home ($HOME when absolute), else the account's home.
    Base::String GetUserHome(const Account& account);

    // The machine's folder settings: "SystemRoot", "ProgramFilesDir",
    // "ProgramW6432Dir", "CommonFilesDir", "ProfilesDirectory", "SystemProfile" and the
    // profile-list folders "ProgramData", "Default" and "Public". Closed: what Linux
    // lacks has no counterpart.
    virtual Base::SmartPtr<CFolderValues> GetSystemFolders();
    // The settings of the all-users folder table; null when there are none.
    virtual Base::SmartPtr<CFolderValues> GetAllUsersFolders();
    // The settings of a user's folder table, from the XDG base and user folders (the
    // process environment's for the current user, the defaults for another). A user
    // folder that is a link is named by the folder it leads to.
    virtual Base::SmartPtr<CFolderValues> GetUserFolders(const Base::String& home, int currentUser);
    // The settings of a user's temporary-folder table: $TMPDIR or /tmp.
    virtual Base::SmartPtr<CFolderValues> GetUserTemporaryFolders(int currentUser);

    // The source the next platform start-up reads; the system's own until a test
    // sets another. Setting null restores the system's own.
    static Base::SmartPtr<CPlatformSource> GetDefault();
    static void SetDefault(Base::SmartPtr<CPlatformSource> source);
};

} // namespace Platform
