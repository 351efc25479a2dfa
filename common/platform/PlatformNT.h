#pragma once
// The platform of this system, built from the Linux machine.
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/FolderValues.h"
#include "platform/Icon.h"
#include "platform/Platform.h"
#include "platform/PlatformSource.h"
#include "platform/ShellFolderDefaults.h"
#include "platform/UserProfile.h"

namespace Platform {

// The concrete platform. Its start-up reads everything through a CPlatformSource,
// which a test may replace to stage another machine.
class CPlatformNT : public CPlatform {
public:
    // A null source throws ArgumentNullException "Argument source is NULL".
    explicit CPlatformNT(Base::SmartPtr<CPlatformSource> source);

    // In this order, stopping at the first step that fails: the base part; the
    // administrator test; for an administrator, the backup and restore privileges
    // (start-up goes on without them); the machine-wide variables; the user profiles;
    // the system icons.
    int Initialize() override;

    // The machine-wide variables: the machine's name, its system, program and profile
    // folders and the all-users folders. 0 when the system root, the program folder
    // or the common-files folder is missing or empty, or the profiles folder missing.
    int InitSystemEnvironment();

    // One profile's variables: its home, name and domain, then its own folders and
    // temporary folders from the two settings (a null set leaves its table out).
    // A null profile throws ArgumentNullException "Argument UserProfile is NULL".
    void InitUserEnvironment(CUserProfile* userProfile, CFolderValues* userFolders, CFolderValues* temporaryFolders);

    // Applies count rows of a folder table to environment in order: the setting's
    // folder, else the row's default for the column (0 current systems, 1 earlier),
    // expanded first with environment and then with the machine-wide table. A row
    // whose setting has no counterpart, or whose default is null, sets nothing. Null
    // arguments throw "Argument defaults is NULL", "Argument Environment is NULL",
    // "Argument ShellFoldersKey is NULL".
    void AddShellFoldersToEnvironment(const CShellFolderDefaults* defaults, int count, int column,
                                      CEnvironment* environment, CFolderValues* shellFolders);

    // Every account with uid 0 or from 1000 up that has a home folder becomes a
    // profile, in the order of the account database; the one of the effective uid is
    // the current user's. 0 only when no account could be read.
    int InitUserProfiles();

    // The profile of one account; null when it has no home folder. A home that cannot
    // be read gives a profile with an empty table.
    Base::SmartPtr<CUserProfile> GetUserProfile(const CPlatformSource::Account& account);

    // "S-1-22-1-<effective uid>".
    Base::String GetCurrentUserSid();

    // Makes the capabilities standing for a privilege effective: "SeBackupPrivilege"
    // reads any file, "SeRestorePrivilege" writes any file and sets owners. 1 only
    // when all of them are effective afterwards; 0 for any other name.
    int EnablePrivilege(const char16_t* privilegeName);

    // Expands the location with the machine-wide table, loads it with the fallback
    // and stores what it got under the id (nothing when both fail). A null location
    // throws ArgumentNullException "Argument FileNameAndIndex is NULL".
    void SetSystemIcon(int id, const char16_t* fileNameAndIndex, Base::SmartPtr<CIcon> fallback);

    // Fills the icon cache with ids 1 to 36; 0 when one of the base icons 1, 3 and 4
    // cannot be loaded.
    int InitSystemIcons();

private:
    int GetColumn() const;
    // The system, program and profile folders; 0 when a required one is missing.
    int SetSystemFolders(CFolderValues* folders);
    // The all-users, default-user and public profile folders.
    void SetProfileListFolders(CFolderValues* folders);

    Base::SmartPtr<CPlatformSource> source_;
};

} // namespace Platform
