/*
 * Copies a sync engine's options and folder list to a registry key named after the peer, and back.
 * Save and Load first ask the peer for that name, then run three steps in a fixed order on the one
 * key, stopping at the first that fails. The list holds two kinds of item: those with flags 0 are
 * stored as switches by display name, the others as numbered subkeys. Stored data is checked
 * before it reaches the engine, but a step already applied stays applied when a later one fails.
 */
#include "zelvio/SyncSettingsStore.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "base/Dictionary.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/sync/CSyncFolderValidator.h"

namespace {

// These names are the stored format: renaming one makes settings already in the registry
// unreadable.
constexpr const char16_t* SyncDirValue = u"SyncDir";
constexpr const char16_t* ConflictResValue = u"ConflictRes";
constexpr const char16_t* DefaultFoldersKey = u"DefaultFolders";
constexpr const char16_t* AddedFoldersKey = u"AddedFolders";
constexpr const char16_t* DisplayNameValue = u"DisplayName";
constexpr const char16_t* LocalValue = u"Local";
constexpr const char16_t* RemoteValue = u"Remote";
constexpr const char16_t* EnabledValue = u"Enabled";
constexpr int MaxKeyNameLength = 255;
// The icon of the platform's icon cache that shows a folder.
constexpr int FolderIconId = 1;

// Throws instead of returning 0, which keeps a caller's mistake apart from a registry failure,
// reported by the steps as 0.
void CheckKey(const Base::SmartPtr<Platform::CRegistryKey>& key, const char16_t* message) {
    if (key.IsNull())
        Base::Throw<Base::ArgumentNullException>(message);
}

// Gives null when there is no platform object; LoadAddedFolder passes that on as the item's icon.
Base::SmartPtr<Platform::CIcon> FolderIcon() {
    Base::SmartPtr<Platform::CPlatform> platform = Platform::CPlatform::GetPlatform();
    return platform.IsNull() ? nullptr : platform->get_IconCache()->GetIcon(FolderIconId);
}

} // namespace

CSyncSettingsStore::CSyncSettingsStore(Base::SmartPtr<ZelvioLib::CSyncEngine> engine) : engine_(engine) {
    if (engine_.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument engine is NULL");
}

// The variable is expanded by the peer's file system, so the result is the other computer's name
// and not this one's.
Base::String CSyncSettingsStore::GetPeerKeyName() {
    Base::SmartPtr<ZelvioLib::CRemoteSystem> remote = engine_->get_RemoteSystem();
    if (remote.IsNull())
        return Base::String::Null();
    Base::SmartPtr<ZelvioLib::IFileSystem> fileSystem = remote->get_FileSystem();
    Base::SmartPtr<ZelvioLib::IFileSystem> safe = new ZelvioLib::CExceptionlessFileSystem(fileSystem.get());
    Base::String name = safe->ExpandEnvironmentVariables(u"%COMPUTERNAME%");
    // An undefined variable comes back as written, so "%COMPUTERNAME%" itself could otherwise
    // become a key name. A name that merely contains a percent sign is refused too.
    if (name.IsNullOrEmpty() || name.IndexOf(u'%') >= 0)
        return Base::String::Null();
    if (!IsValidPeerKeyName(name)) {
        Base::CLog::Instance().Write(8, u"%s", u"The peer's computer name is not a valid name; its sync settings are not kept");
        return Base::String::Null();
    }
    return name;
}

// The name goes to CreateSubKey and DeleteSubKey, where a separator would turn it into a path:
// "PC-1" passes, "a\b" does not. The length counts UTF-16 units, so a character made of a
// surrogate pair takes two of the 255.
int CSyncSettingsStore::IsValidPeerKeyName(const Base::String& name) {
    if (name.IsNullOrEmpty() || name.get_Length() > MaxKeyNameLength)
        return 0;
    for (char16_t c : name.View()) {
        if (c == u'\\' || c == u'/' || c < 0x20 || c == 0x7F)
            return 0;
    }
    return 1;
}

int CSyncSettingsStore::Save() {
    Base::String peer = GetPeerKeyName();
    if (peer.IsNullOrEmpty())
        return 0;
    Base::SmartPtr<Platform::CRegistryKey> settings = Platform::CRegistry::CreateKey(KeyName);
    if (settings.IsNull())
        return 0;
    // Removing the old tree first keeps stale pairs from coming back: with three pairs stored and
    // one left now, keys 2 and 3 would otherwise survive and be loaded next time.
    settings->DeleteSubKey(peer);
    Base::SmartPtr<Platform::CRegistryKey> peerKey = settings->CreateSubKey(peer);
    if (peerKey.IsNull())
        return 0;
    return SaveSyncOptions(peerKey) && SaveDefaultFolders(peerKey) && SaveAddedFolders(peerKey) ? 1 : 0;
}

int CSyncSettingsStore::Load() {
    Base::String peer = GetPeerKeyName();
    if (peer.IsNullOrEmpty())
        return 0;
    Base::SmartPtr<Platform::CRegistryKey> peerKey = OpenPeerKey(peer);
    if (peerKey.IsNull())
        return 0;
    // The order matters to the caller: a missing or invalid option stops the chain before any
    // folder is touched.
    return LoadSyncOptions(peerKey) && LoadDefaultFolders(peerKey) && LoadAddedFolders(peerKey) ? 1 : 0;
}

int CSyncSettingsStore::DeletePeerSettings() {
    Base::String peer = GetPeerKeyName();
    if (peer.IsNullOrEmpty())
        return 0;
    // Deleting needs more than read access, hence KEY_ALL_ACCESS. Without a settings key there is
    // nothing to forget and the answer is 0.
    Base::SmartPtr<Platform::CRegistryKey> settings = Platform::CRegistry::OpenKey(KeyName, KEY_ALL_ACCESS);
    return settings.IsNull() ? 0 : settings->DeleteSubKey(peer);
}

// Opens and never creates, unlike Save, so a Load for an unknown peer leaves no empty key behind.
Base::SmartPtr<Platform::CRegistryKey> CSyncSettingsStore::OpenPeerKey(const Base::String& peer) {
    Base::SmartPtr<Platform::CRegistryKey> settings = Platform::CRegistry::OpenKey(KeyName);
    return settings.IsNull() ? nullptr : settings->OpenSubKey(peer);
}

int CSyncSettingsStore::SaveSyncOptions(Base::SmartPtr<Platform::CRegistryKey> settingsKey) {
    CheckKey(settingsKey, u"Argument SettingsKey is NULL");
    if (!settingsKey->SetDwordValue(SyncDirValue, static_cast<DWORD>(engine_->get_SyncDirection())))
        return 0;
    return settingsKey->SetDwordValue(ConflictResValue, static_cast<DWORD>(engine_->get_ConflictResolution()));
}

int CSyncSettingsStore::SaveDefaultFolders(Base::SmartPtr<Platform::CRegistryKey> settingsKey) {
    CheckKey(settingsKey, u"Argument SettingsKey is NULL");
    // Created even when no item qualifies, because LoadDefaultFolders takes a missing key as a
    // failure and Load would then skip the added pairs.
    Base::SmartPtr<Platform::CRegistryKey> key = settingsKey->CreateSubKey(DefaultFoldersKey);
    Base::SmartPtr<ZelvioLib::CSyncEngine::SyncItemList> items = engine_->GetSyncItems();
    if (key.IsNull() || items.IsNull())
        return 0;
    for (const Base::SmartPtr<ZelvioLib::CSyncItem>& item : *items) {
        // Flags 0 selects the items kept here and SaveAddedFolders takes the rest, so each item is
        // written by just one of the two. The display name is the value's name, so it is also what
        // Load matches on.
        if (item->get_Flags() == 0 &&
            !key->SetDwordValue(item->get_DisplayName(), static_cast<DWORD>(item->get_Enabled())))
            return 0;
    }
    return 1;
}

int CSyncSettingsStore::SaveAddedFolders(Base::SmartPtr<Platform::CRegistryKey> settingsKey) {
    CheckKey(settingsKey, u"Argument SettingsKey is NULL");
    // An engine without added pairs still gets this key, empty, so that the last step of Load
    // succeeds.
    Base::SmartPtr<Platform::CRegistryKey> key = settingsKey->CreateSubKey(AddedFoldersKey);
    Base::SmartPtr<ZelvioLib::CSyncEngine::SyncItemList> items = engine_->GetSyncItems();
    if (key.IsNull() || items.IsNull())
        return 0;
    int n = 0;
    for (const Base::SmartPtr<ZelvioLib::CSyncItem>& item : *items) {
        // The counter rises only for items that are written, which keeps the key names free of
        // gaps: flags 0, 1, 0, 1 give the keys 1 and 2.
        if (item->get_Flags() != 0 && !SaveAddedFolder(key, item, ++n))
            return 0;
    }
    return 1;
}

int CSyncSettingsStore::SaveAddedFolder(Base::SmartPtr<Platform::CRegistryKey> key,
                                        Base::SmartPtr<ZelvioLib::CSyncItem> item, int n) {
    CheckKey(key, u"Argument Key is NULL");
    if (item.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Item is NULL");
    Base::SmartPtr<Platform::CRegistryKey> pair = key->CreateSubKey(Base::String::Format(u"%d", n));
    // A failed write ends the chain and leaves a subkey without its later values. LoadAddedFolder
    // wants all four values, so it refuses such a remnant.
    return !pair.IsNull() && pair->SetStringValue(DisplayNameValue, item->get_DisplayName()) &&
                   pair->SetStringValue(LocalValue, item->get_LocalDir()) &&
                   pair->SetStringValue(RemoteValue, item->get_RemoteDir()) &&
                   pair->SetDwordValue(EnabledValue, static_cast<DWORD>(item->get_Enabled()))
               ? 1
               : 0;
}

int CSyncSettingsStore::LoadSyncOptions(Base::SmartPtr<Platform::CRegistryKey> settingsKey) {
    CheckKey(settingsKey, u"Argument SettingsKey is NULL");
    DWORD direction = 0;
    DWORD rule = 0;
    // Both values are read and checked before either is applied, so one bad value leaves both
    // engine options as they were.
    if (!settingsKey->GetDwordValue(SyncDirValue, direction) || !settingsKey->GetDwordValue(ConflictResValue, rule))
        return 0;
    // A direction of 1, 2 or 3 passes, while 4 is refused because 4 & 3 is 0. The rule is
    // unsigned, so 0 to 5 pass and a stored -1, read as 4294967295, is refused.
    if ((direction & 3) == 0 || rule >= 6)
        return 0;
    engine_->set_SyncDirection(static_cast<int>(direction));
    engine_->set_ConflictResolution(static_cast<ZelvioLib::ConflictResolution>(rule));
    return 1;
}

int CSyncSettingsStore::LoadDefaultFolders(Base::SmartPtr<Platform::CRegistryKey> settingsKey) {
    CheckKey(settingsKey, u"Argument SettingsKey is NULL");
    Base::SmartPtr<Platform::CRegistryKey> key = settingsKey->OpenSubKey(DefaultFoldersKey);
    if (key.IsNull())
        return 0;
    // The stored switches are gathered first and the engine's items then look themselves up. A
    // stored name that the engine does not have is thus ignored, and an item without a stored
    // switch keeps its current state.
    Base::SmartPtr<Base::Dictionary<Base::String, int>> flags = new Base::Dictionary<Base::String, int>();
    Base::SmartPtr<Base::List<Base::SmartPtr<Platform::CRegistryValue>>> values = key->GetValues();
    if (!values.IsNull()) {
        for (const Base::SmartPtr<Platform::CRegistryValue>& value : *values) {
            // A value of another type, shorter than a DWORD or without a name is skipped and does
            // not fail the step. Any non-zero number is taken as 1.
            if (value->get_Type() == REG_DWORD && value->get_Size() >= 4 && !value->get_Name().IsNullOrEmpty())
                flags->set_Item(value->get_Name(), value->get_DwordData() != 0 ? 1 : 0);
        }
    }
    Base::SmartPtr<ZelvioLib::CSyncEngine::SyncItemList> items = engine_->GetSyncItems();
    if (items.IsNull())
        return 0;
    for (const Base::SmartPtr<ZelvioLib::CSyncItem>& item : *items) {
        int enabled = 0;
        if (item->get_Flags() == 0 && flags->TryGetValue(item->get_DisplayName(), enabled))
            item->set_Enabled(enabled);
    }
    return 1;
}

// Adds to the engine's list and removes nothing from it, so pairs already there stay.
int CSyncSettingsStore::LoadAddedFolders(Base::SmartPtr<Platform::CRegistryKey> settingsKey) {
    CheckKey(settingsKey, u"Argument SettingsKey is NULL");
    Base::SmartPtr<Platform::CRegistryKey> key = settingsKey->OpenSubKey(AddedFoldersKey);
    if (key.IsNull())
        return 0;
    Base::SmartPtr<Base::List<Base::SmartPtr<Platform::CRegistryKey>>> pairs = key->GetSubKeys();
    if (pairs.IsNull())
        return 0;
    // The result for a single pair is ignored on purpose: a pair whose folder no longer passes the
    // check is left out, and the others still load.
    for (const Base::SmartPtr<Platform::CRegistryKey>& pair : *pairs)
        LoadAddedFolder(pair);
    return 1;
}

int CSyncSettingsStore::LoadAddedFolder(Base::SmartPtr<Platform::CRegistryKey> folderKey) {
    CheckKey(folderKey, u"Argument FolderKey is NULL");
    Base::String displayName, local, remote;
    DWORD enabled = 0;
    if (!folderKey->GetStringValue(DisplayNameValue, displayName) || !folderKey->GetStringValue(LocalValue, local) ||
        !folderKey->GetStringValue(RemoteValue, remote) || !folderKey->GetDwordValue(EnabledValue, enabled))
        return 0;
    if (!ValidateAddedFolders(local, remote))
        return 0;
    Base::SmartPtr<ZelvioLib::CSyncItem> item = new ZelvioLib::CSyncItem(displayName, local, remote);
    item->set_Icon(FolderIcon());
    item->set_Enabled(enabled != 0 ? 1 : 0);
    engine_->AddSyncItem(item);
    return 1;
}

int CSyncSettingsStore::ValidateAddedFolders(const char16_t* local, const char16_t* remote) {
    Base::SmartPtr<ZelvioLib::CLocalSystem> localSystem = engine_->get_LocalSystem();
    Base::SmartPtr<ZelvioLib::CRemoteSystem> remoteSystem = engine_->get_RemoteSystem();
    if (localSystem.IsNull() || remoteSystem.IsNull())
        return 0;
    // The local check comes first, so a bad local path costs no calls to the peer. The temporary
    // smart pointer lives until the full expression ends, which keeps the raw pointer valid during
    // the check.
    if (!ValidateAddedFolder(localSystem->get_FileSystem().get(), local))
        return 0;
    Base::SmartPtr<ZelvioLib::IFileSystem> remoteFileSystem = remoteSystem->get_FileSystem();
    Base::SmartPtr<ZelvioLib::IFileSystem> safe = new ZelvioLib::CExceptionlessFileSystem(remoteFileSystem.get());
    return ValidateAddedFolder(safe.get(), remote);
}

int CSyncSettingsStore::ValidateAddedFolder(ZelvioLib::IFileSystem* pFS, const char16_t* path) {
    if (pFS == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument pFS is NULL");
    // An empty path is bad data and gives 0, whereas a null file system is a caller's mistake and
    // throws.
    if (Base::String::IsNullOrEmpty(path))
        return 0;
    Base::SmartPtr<ZelvioLib::CSyncFolderValidator> validator = new ZelvioLib::CSyncFolderValidator();
    return validator->IsValid(pFS, path);
}
