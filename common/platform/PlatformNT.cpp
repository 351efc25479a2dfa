#include "platform/PlatformNT.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/FileSystem.h"

#include <linux/capability.h>
#include <string_view>

namespace Platform {

namespace {

// The system icons: one source for every system, or for the two-source rows the
// older source and the one of current workstation systems; the fallback is the id of
// a base icon (0 for none).
struct SystemIcon {
    int id;
    const char16_t* source;
    const char16_t* currentSource;
    int fallback;
};

const SystemIcon kBaseIcons[] = {
    {1, u"shell32.dll,-4", nullptr, 0},
    {2, u"shell32.dll,-2", nullptr, 0},
    {3, u"shell32.dll,-3", nullptr, 0},
    {4, u"shell32.dll,-235", nullptr, 0},
};

const SystemIcon kOtherIcons[] = {
    {5, u"shell32.dll,-235", nullptr, 1},
    {6, u"shell32.dll,-16", nullptr, 1},
    {7, u"shell32.dll,-512", nullptr, 3},
    {8, u"shell32.dll,-12", nullptr, 4},
    {9, u"shell32.dll,-134", nullptr, 4},
    {10, u"shell32.dll,-152", nullptr, 4},
    {11, u"shell32.dll,-210", nullptr, 4},
    {12, u"shell32.dll,-33", nullptr, 4},
    {13, u"mstsc.exe", nullptr, 4},
    {14, u"restore/rstrui.exe", nullptr, 4},
    {15, u"shell32.dll,-278", nullptr, 3},
    {16, u"shell32.dll,-326", nullptr, 4},
    {17, u"shell32.dll,-9", nullptr, 1},
    {18, u"shell32.dll,-10", nullptr, 1},
    {19, u"shell32.dll,-12", nullptr, 1},
    {20, u"shell32.dll,-8", nullptr, 1},
    {21, u"shell32.dll,-13", nullptr, 1},
    {22, u"shell32.dll,-235", u"imageres.dll,-112", 1},
    {23, u"shell32.dll,-236", u"imageres.dll,-113", 1},
    {24, u"shell32.dll,-237", u"imageres.dll,-108", 1},
    {25, u"shell32.dll,-238", u"imageres.dll,-189", 1},
    {26, u"shell32.dll,-173", u"imageres.dll,-115", 1},
    {27, u"shell32.dll,-319", nullptr, 1},
    {28, u"shell32.dll,-35", u"imageres.dll,-110", 1},
    {29, u"shell32.dll,-269", u"imageres.dll,-181", 1},
    {30, u"shell32.dll,-264", u"imageres.dll,-184", 1},
    {31, u"shell32.dll,-244", u"imageres.dll,-185", 1},
    {32, u"shell32.dll,-210", u"imageres.dll,-186", 1},
    {33, u"shell32.dll,-323", u"imageres.dll,-18", 1},
    {34, u"shell32.dll,-210", u"imageres.dll,-166", 1},
    {35, u"shell32.dll,-269", nullptr, 1},
    {36, u"shell32.dll,-133", nullptr, 4},
};

} // namespace

CPlatformNT::CPlatformNT(Base::SmartPtr<CPlatformSource> source) : source_(source) {
    if (!source_)
        Base::Throw<Base::ArgumentNullException>(u"Argument source is NULL");
}

int CPlatformNT::Initialize() {
    if (!CPlatform::Initialize())
        return 0;
    IsAdmin = source_->IsAdministrator();
    if (IsAdmin) {
        // Without them the profiles of other users may not be readable; their tables
        // then stay empty, which the rest of the system copes with.
        for (const char16_t* privilege : {u"SeBackupPrivilege", u"SeRestorePrivilege"}) {
            if (!EnablePrivilege(privilege))
                Base::CLog::Instance().Write(1, u"Platform start-up: %s is not available; going on without it",
                                             privilege);
        }
    }
    if (!InitSystemEnvironment())
        return 0;
    if (!InitUserProfiles())
        return 0;
    return InitSystemIcons();
}

int CPlatformNT::GetColumn() const {
    return OSVersion && OSVersion->IsVistaOrLater() ? 0 : 1;
}

// The process environment stays out of this table: the connected PC expands its
// paths with it, and the variables this program was started with are none of the
// peer's business. The machine's name is the one entry of it that callers rely on.
// There is no folder of system libraries to give %SYSTEM% and its kin a meaning;
// they stay undefined.
int CPlatformNT::InitSystemEnvironment() {
    Base::SmartPtr<CFolderValues> folders = source_->GetSystemFolders();
    Base::String hostName = source_->GetHostName();
    if (!hostName.IsNull())
        Environment->SetVariable(u"COMPUTERNAME", hostName);
    if (!SetSystemFolders(folders))
        return 0;
    SetProfileListFolders(folders);
    Base::SmartPtr<CFolderValues> allUsers = source_->GetAllUsersFolders();
    if (allUsers)
        AddShellFoldersToEnvironment(CShellFolderDefaults::AllUsersFolders, CShellFolderDefaults::AllUsersFolderCount,
                                     GetColumn(), Environment, allUsers);
    return 1;
}

int CPlatformNT::SetSystemFolders(CFolderValues* folders) {
    // A folder that is set; with allowEmpty false also not empty.
    auto read = [folders](const char16_t* name, Base::String& folder, bool allowEmpty) {
        return folders->GetFolder(name, folder) == CFolderValues::Found && (allowEmpty || !folder.IsNullOrEmpty());
    };
    Base::String systemRoot, programFiles, programFiles64, commonFiles, profilesFolder, systemProfile;
    if (!read(u"SystemRoot", systemRoot, false))
        return 0;
    Environment->SetVariable(u"WINDIR", systemRoot);
    Environment->SetVariable(u"SYSTEMROOT", systemRoot);
    Environment->SetVariable(u"SYSTEMDRIVE", u"/");
    if (!read(u"ProgramFilesDir", programFiles, false))
        return 0;
    Environment->SetVariable(u"PROGRAMFILES", programFiles);
    Environment->SetVariable(u"PROGRAMFILES64", read(u"ProgramW6432Dir", programFiles64, false) ? programFiles64
                                                                                               : programFiles);
    if (!read(u"CommonFilesDir", commonFiles, false))
        return 0;
    Environment->SetVariable(u"COMMONPROGRAMFILES", commonFiles);
    if (!read(u"ProfilesDirectory", profilesFolder, true))
        return 0;
    Environment->SetVariable(u"PROFILESFOLDER", profilesFolder);
    if (read(u"SystemProfile", systemProfile, false))
        Environment->SetVariable(u"SYSTEMPROFILE", systemProfile);
    return 1;
}

// Every version this runs on is a current one, so only the current layout of the
// profile folders exists here.
void CPlatformNT::SetProfileListFolders(CFolderValues* folders) {
    // The setting, else the default; false when Linux has no counterpart.
    auto read = [folders](const char16_t* name, const char16_t* fallback, Base::String& folder) {
        CFolderValues::Result result = folders->GetFolder(name, folder);
        if (result == CFolderValues::Missing)
            folder = fallback;
        return result != CFolderValues::NoCounterpart;
    };
    Base::String folder;
    if (read(u"ProgramData", u"%SystemDrive%/ProgramData", folder)) {
        Environment->SetVariable(u"ALLUSERSPROFILE", folder);
        Environment->SetVariable(u"PROGRAMDATA", folder);
    }
    if (read(u"Default", u"%PROFILESFOLDER%/Default", folder))
        Environment->SetVariable(u"DEFAULTUSERPROFILE", folder);
    if (read(u"Public", u"%PROFILESFOLDER%/Public", folder))
        Environment->SetVariable(u"PUBLIC", folder);
}

void CPlatformNT::InitUserEnvironment(CUserProfile* userProfile, CFolderValues* userFolders,
                                      CFolderValues* temporaryFolders) {
    if (userProfile == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument UserProfile is NULL");
    Base::SmartPtr<CEnvironment> environment = userProfile->get_Environment();
    Base::String path = userProfile->get_ProfilePath();
    environment->SetVariable(u"USERPROFILE", path);
    Base::String drive = CFileSystem::GetDriveName(path);
    if (!drive.IsNull()) {
        environment->SetVariable(u"HOMEDRIVE", drive);
        // The rest of the path after the drive, so that "%HOMEDRIVE%%HOMEPATH%" is the
        // profile path again: "/home/u" on the drive "/" leaves "home/u" (the drive
        // already ends in the separator), on a drive "/home" it leaves "/u".
        Base::String rest = path.Substring(drive.get_Length());
        if (rest.IsNullOrEmpty() && !drive.EndsWith(u"/", 0))
            rest = u"/"; // a home that is a drive's root, as "\" is on Windows
        environment->SetVariable(u"HOMEPATH", rest);
    }
    if (!userProfile->get_UserName().IsNull())
        environment->SetVariable(u"USERNAME", userProfile->get_UserName());
    if (!userProfile->get_Domain().IsNull())
        environment->SetVariable(u"USERDOMAIN", userProfile->get_Domain());
    int column = GetColumn();
    if (userFolders != nullptr)
        AddShellFoldersToEnvironment(CShellFolderDefaults::UserFolders, CShellFolderDefaults::UserFolderCount, column,
                                     environment, userFolders);
    if (temporaryFolders != nullptr)
        AddShellFoldersToEnvironment(CShellFolderDefaults::TemporaryFolders,
                                     CShellFolderDefaults::TemporaryFolderCount, column, environment,
                                     temporaryFolders);
}

void CPlatformNT::AddShellFoldersToEnvironment(const CShellFolderDefaults* defaults, int count, int column,
                                               CEnvironment* environment, CFolderValues* shellFolders) {
    if (defaults == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument defaults is NULL");
    if (environment == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Environment is NULL");
    if (shellFolders == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument ShellFoldersKey is NULL");
    for (int i = 0; i < count; ++i) {
        const CShellFolderDefaults& row = defaults[i];
        Base::String raw;
        CFolderValues::Result result = shellFolders->GetFolder(row.ValueName, raw);
        if (result == CFolderValues::NoCounterpart)
            continue;
        if (result == CFolderValues::Missing) {
            if (row.GetDefault(column) == nullptr)
                continue;
            raw = row.GetDefault(column);
        }
        Base::String value = environment->Expand(raw);
        if (Environment)
            value = Environment->Expand(value);
        environment->SetVariable(row.Variable, value);
    }
}

int CPlatformNT::InitUserProfiles() {
    std::vector<CPlatformSource::Account> accounts;
    if (!source_->GetAccounts(accounts))
        return 0;
    Base::String currentSid = GetCurrentUserSid();
    for (const CPlatformSource::Account& account : accounts) {
        if (account.Uid != 0 && account.Uid < 1000)
            continue;
        Base::SmartPtr<CUserProfile> profile = GetUserProfile(account);
        if (!profile)
            continue;
        UserProfiles->Add(profile);
        if (profile->get_Sid() == currentSid)
            CurrentUserProfile = profile;
    }
    return 1;
}

Base::SmartPtr<CUserProfile> CPlatformNT::GetUserProfile(const CPlatformSource::Account& account) {
    Base::String home = source_->GetUserHome(account);
    if (!source_->IsDirectory(home))
        return nullptr;
    Base::String domain = source_->GetHostName();
    Base::SmartPtr<CUserProfile> profile(new CUserProfile(CPlatformSource::GetSidText(account.Uid), home,
                                                          account.Name.IsNull() ? Base::String() : account.Name,
                                                          domain.IsNull() ? Base::String() : domain));
    if (source_->CanReadDirectory(home)) {
        int currentUser = account.Uid == source_->GetEffectiveUid() ? 1 : 0;
        InitUserEnvironment(profile, source_->GetUserFolders(home, currentUser),
                            source_->GetUserTemporaryFolders(currentUser));
    }
    return profile;
}

Base::String CPlatformNT::GetCurrentUserSid() {
    return CPlatformSource::GetSidText(source_->GetEffectiveUid());
}

int CPlatformNT::EnablePrivilege(const char16_t* privilegeName) {
    static const struct {
        const char16_t* name;
        int capabilities[3];
    } kPrivileges[] = {
        {u"SeBackupPrivilege", {CAP_DAC_READ_SEARCH, -1, -1}},
        {u"SeRestorePrivilege", {CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER}},
    };
    if (privilegeName == nullptr)
        return 0;
    for (const auto& privilege : kPrivileges) {
        if (std::u16string_view(privilegeName) != privilege.name)
            continue;
        for (int capability : privilege.capabilities) {
            if (capability >= 0 && !source_->RaiseCapability(capability))
                return 0;
        }
        return 1;
    }
    return 0;
}

void CPlatformNT::SetSystemIcon(int id, const char16_t* fileNameAndIndex, Base::SmartPtr<CIcon> fallback) {
    if (fileNameAndIndex == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FileNameAndIndex is NULL");
    // Locations of resource icons this system has no counterpart for take the fallback
    // without a try: a try would only throw (and log) for an icon known to be missing.
    const Base::String location = Environment->Expand(fileNameAndIndex);
    Base::SmartPtr<CIcon> icon = CIcon::Names(location) ? CIcon::LoadIcon(location, fallback) : fallback;
    if (icon)
        IconCache->SetIcon(id, icon);
}

int CPlatformNT::InitSystemIcons() {
    for (const SystemIcon& row : kBaseIcons)
        SetSystemIcon(row.id, row.source, nullptr);
    if (!IconCache->GetIcon(1) || !IconCache->GetIcon(3) || !IconCache->GetIcon(4))
        return 0;
    const bool current = OSVersion->IsWindows7() || OSVersion->IsWindows8() || OSVersion->IsWindows81() ||
                         OSVersion->IsWindows10() || OSVersion->IsLaterThanWindows10();
    for (const SystemIcon& row : kOtherIcons) {
        const char16_t* source = current && row.currentSource != nullptr ? row.currentSource : row.source;
        SetSystemIcon(row.id, source, IconCache->GetIcon(row.fallback));
    }
    return 1;
}

} // namespace Platform
