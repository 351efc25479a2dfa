#pragma once
// The user's synchronisation choices, kept per peer computer between runs.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/RegistryKey.h"
#include "zelviolib/sync/CSyncEngine.h"
#include "zelviolib/model/IFileSystem.h"

// Keeps the sync engine's direction, conflict rule, the on/off switches of its default
// folders and the folder pairs the user added, under
// "HKCU\Software\Vantrel\Quolvex\Sync Settings\<peer's computer name>":
//   "SyncDir", "ConflictRes"          DWORD
//   DefaultFolders\<display name>     DWORD, the enabled flag
//   AddedFolders\1, 2, ... (in the engine's order): "DisplayName", "Local",
//                                     "Remote" (strings), "Enabled" (DWORD)
// The peer's name comes from the peer, so it becomes a key only when it is a plain
// name (see IsValidPeerKeyName); otherwise nothing is read or written.
//
// Save, Load, DeletePeerSettings and GetPeerKeyName call the peer and so need the
// connected engine. All return 1 on success and 0 on failure; failures are not shown.
// UI thread only.
class CSyncSettingsStore : public virtual Base::Object {
public:
    static constexpr const char16_t* KeyName = u"HKCU\\Software\\Vantrel\\Quolvex\\Sync Settings";

    // A null engine throws ArgumentNullException "Argument engine is NULL".
    explicit CSyncSettingsStore(Base::SmartPtr<ZelvioLib::CSyncEngine> engine);

    // The peer's computer name ("%COMPUTERNAME%" expanded on the peer); null when it
    // cannot be read or is not a valid key name.
    Base::String GetPeerKeyName();
    // Not empty, at most 255 characters, no '\' or '/' and no control character.
    static int IsValidPeerKeyName(const Base::String& name);

    // Replaces the peer's settings as a whole with the engine's.
    int Save();
    // Takes the peer's stored settings into the engine: the options, then (only when
    // they were valid) the default folders' switches, then (only when those were
    // there) the added pairs that still pass the folder checks on both PCs.
    int Load();
    // Forgets the peer's settings.
    int DeletePeerSettings();

    // The steps of Save and Load on the peer's key. A null key throws
    // ArgumentNullException "Argument SettingsKey is NULL".
    int SaveSyncOptions(Base::SmartPtr<Platform::CRegistryKey> settingsKey);
    int SaveDefaultFolders(Base::SmartPtr<Platform::CRegistryKey> settingsKey);
    int SaveAddedFolders(Base::SmartPtr<Platform::CRegistryKey> settingsKey);
    // Pair number n under "AddedFolders". "Argument Key is NULL", "Argument Item is NULL".
    int SaveAddedFolder(Base::SmartPtr<Platform::CRegistryKey> key, Base::SmartPtr<ZelvioLib::CSyncItem> item, int n);
    // Options are taken only when "SyncDir" has one of its two low bits set and
    // "ConflictRes" is below 6.
    int LoadSyncOptions(Base::SmartPtr<Platform::CRegistryKey> settingsKey);
    int LoadDefaultFolders(Base::SmartPtr<Platform::CRegistryKey> settingsKey);
    int LoadAddedFolders(Base::SmartPtr<Platform::CRegistryKey> settingsKey);
    // One pair's key; "Argument FolderKey is NULL".
    int LoadAddedFolder(Base::SmartPtr<Platform::CRegistryKey> folderKey);

    // Both folders of a pair pass the sync-folder check on their own PCs.
    int ValidateAddedFolders(const char16_t* local, const char16_t* remote);
    // A null file system throws ArgumentNullException "Argument pFS is NULL".
    int ValidateAddedFolder(ZelvioLib::IFileSystem* pFS, const char16_t* path);

private:
    Base::SmartPtr<Platform::CRegistryKey> OpenPeerKey(const Base::String& peer);

    Base::SmartPtr<ZelvioLib::CSyncEngine> engine_;
};
