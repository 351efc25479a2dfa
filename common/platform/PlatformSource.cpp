#include "platform/PlatformSource.h"

#include "platform/UserFolders.h"
#include "platform/VolumeLocator.h"
#include "platform/XdgUserDirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

// The account database is read through one cursor per process.
std::mutex& AccountCursorMutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& DefaultMutex() {
    static std::mutex mutex;
    return mutex;
}

Base::SmartPtr<CPlatformSource>& DefaultSource() {
    static Base::SmartPtr<CPlatformSource> source;
    return source;
}

Base::String GroupName(gid_t gid) {
    std::vector<char> buffer(1024);
    for (;;) {
        group entry{};
        group* result = nullptr;
        int error = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || result == nullptr)
            return Base::String::Null();
        return Base::String::FromUtf8(result->gr_name);
    }
}

bool IsAbsolute(const Base::String& path) {
    return !path.IsNullOrEmpty() && path.get_Chars(0) == u'/';
}

// A user's folder kept on a disk of its own through a link (~/Documents -> a folder
// on that disk) is the folder the link leads to, as the home folder itself is: the
// copies go there and the folder is judged where it lies. A link that leads back to
// the home folder stays the link, which no task copies into or out of as if it were a
// folder (the runs tell it failed), rather than turning the folder into the whole home.
Base::String ResolvedUserDir(const Base::String& dir, const Base::String& home) {
    if (dir.IsNullOrEmpty())
        return dir;
    const std::string resolved = CVolumeLocator::Resolve(dir.ToUtf8());
    if (resolved.empty() || resolved == CVolumeLocator::Resolve(home.ToUtf8()))
        return dir;
    return Base::String::FromUtf8(resolved);
}

Base::String Join(const Base::String& folder, const char16_t* name) {
    if (folder.EndsWith(u"/", 0))
        return Base::String::Concat(folder, name);
    return Base::String::Concat(3, folder.c_str(), u"/", name);
}

} // namespace

int CPlatformSource::GetAccounts(std::vector<Account>& accounts) {
    std::lock_guard<std::mutex> guard(AccountCursorMutex());
    accounts.clear();
    setpwent();
    while (passwd* entry = getpwent()) {
        Account account;
        account.Name = Base::String::FromUtf8(entry->pw_name ? entry->pw_name : "");
        account.Uid = entry->pw_uid;
        account.Home = Base::String::FromUtf8(entry->pw_dir ? entry->pw_dir : "");
        accounts.push_back(account);
    }
    endpwent();
    return accounts.empty() ? 0 : 1;
}

DWORD CPlatformSource::GetEffectiveUid() {
    return geteuid();
}

std::vector<Base::String> CPlatformSource::GetGroupNames() {
    std::vector<Base::String> names;
    gid_t effective = getegid();
    names.push_back(GroupName(effective));
    int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? count : 0);
    if (count > 0 && getgroups(count, groups.data()) == count) {
        for (gid_t gid : groups) {
            if (gid != effective)
                names.push_back(GroupName(gid));
        }
    }
    return names;
}

Base::String CPlatformSource::GetHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return Base::String::Null();
    return Base::String::FromUtf8(name);
}

Base::String CPlatformSource::GetVariable(const char16_t* name) {
    if (name == nullptr)
        return Base::String::Null();
    const char* value = std::getenv(Base::String(name).ToUtf8().c_str());
    return value ? Base::String::FromUtf8(value) : Base::String::Null();
}

int CPlatformSource::IsDirectory(const Base::String& path) {
    struct stat info {};
    return IsAbsolute(path) && stat(path.ToUtf8().c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int CPlatformSource::CanReadDirectory(const Base::String& path) {
    return IsAbsolute(path) && faccessat(AT_FDCWD, path.ToUtf8().c_str(), R_OK | X_OK, AT_EACCESS) == 0 ? 1 : 0;
}

// Capabilities belong to the calling thread. A process that holds them at all runs
// as root, where they are already effective on every thread, or from a file with
// capabilities; only the latter needs raising here.
int CPlatformSource::RaiseCapability(int capability) {
    if (capability < 0 || capability > CAP_LAST_CAP)
        return 0;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return 0;
    const int word = capability / 32;
    const std::uint32_t bit = 1u << (capability % 32);
    if ((data[word].permitted & bit) == 0)
        return 0;
    if ((data[word].effective & bit) == 0) {
        data[word].effective |= bit;
        if (syscall(SYS_capset, &header, data) != 0)
            return 0;
        std::memset(data, 0, sizeof(data));
        if (syscall(SYS_capget, &header, data) != 0)
            return 0;
    }
    return (data[word].effective & bit) != 0 ? 1 : 0;
}

int CPlatformSource::IsAdministrator() {
    if (GetEffectiveUid() == 0)
        return 1;
    for (const Base::String& name : GetGroupNames()) {
        if (name == u"sudo" || name == u"wheel" || name == u"admin")
            return 1;
    }
    return 0;
}

Base::String CPlatformSource::GetSidText(DWORD uid) {
    return Base::String::FromUtf8("S-1-22-1-" + std::to_string(uid));
}

Base::String CPlatformSource::GetUserHome(const Account& account) {
    if (account.Uid == GetEffectiveUid()) {
        std::string home = CUserFolders::HomeFolder();
        if (!home.empty())
            return Base::String::FromUtf8(home);
    }
    return IsAbsolute(account.Home) ? Base::String::FromUtf8(CVolumeLocator::Resolve(account.Home.ToUtf8())) : account.Home;
}

Base::SmartPtr<CFolderValues> CPlatformSource::GetSystemFolders() {
    Base::SmartPtr<CFolderValues> folders(new CFolderValues(1));
    // The operating system's own files, where programs are added, and what they share.
    folders->SetFolder(u"SystemRoot", u"/usr");
    folders->SetFolder(u"ProgramFilesDir", u"/opt");
    folders->SetFolder(u"CommonFilesDir", u"/usr/lib");
    // The users' homes, and the template that new homes are made from.
    folders->SetFolder(u"ProfilesDirectory", Base::String::FromUtf8(CVolumeLocator::Resolve("/home")));
    folders->SetFolder(u"Default", u"/etc/skel");
    std::vector<Account> accounts;
    GetAccounts(accounts);
    for (const Account& account : accounts) {
        if (account.Uid == 0 && IsAbsolute(account.Home)) {
            folders->SetFolder(u"SystemProfile", Base::String::FromUtf8(CVolumeLocator::Resolve(account.Home.ToUtf8())));
            break;
        }
    }
    return folders;
}

Base::SmartPtr<CFolderValues> CPlatformSource::GetAllUsersFolders() {
    Base::SmartPtr<CFolderValues> folders(new CFolderValues(1));
    folders->SetFolder(u"Common Fonts", u"/usr/share/fonts");
    return folders;
}

Base::SmartPtr<CFolderValues> CPlatformSource::GetUserFolders(const Base::String& home, int currentUser) {
    Base::SmartPtr<CFolderValues> folders(new CFolderValues(1));
    if (!IsAbsolute(home))
        return folders;
    // Only the process's own user has its XDG variables at hand; other users get the
    // folders those variables default to.
    Base::String configHome = currentUser ? Base::String::FromUtf8(CUserFolders::ConfigHome()) : Join(home, u".config");
    Base::String dataHome = currentUser ? Base::String::FromUtf8(CUserFolders::DataHome()) : Join(home, u".local/share");
    folders->SetFolder(u"AppData", configHome);
    folders->SetFolder(u"Local AppData", dataHome);
    folders->SetFolder(u"Fonts", Join(dataHome, u"fonts"));

    CXdgUserDirs userDirs(home, configHome);
    static const struct {
        const char16_t* valueName;
        const char16_t* xdgName;
    } kUserDirs[] = {
        {u"Desktop", u"DESKTOP"},
        {u"Personal", u"DOCUMENTS"},
        {u"Templates", u"TEMPLATES"},
        {u"My Pictures", u"PICTURES"},
        {u"My Music", u"MUSIC"},
        {u"My Video", u"VIDEOS"},
        {u"{374DE290-123F-4565-9164-39C4925E467B}", u"DOWNLOAD"},
    };
    for (const auto& row : kUserDirs)
        folders->SetFolder(row.valueName, ResolvedUserDir(userDirs.GetDir(row.xdgName), home));
    return folders;
}

Base::SmartPtr<CFolderValues> CPlatformSource::GetUserTemporaryFolders(int currentUser) {
    Base::SmartPtr<CFolderValues> folders(new CFolderValues(1));
    Base::String temp = currentUser ? GetVariable(u"TMPDIR") : Base::String::Null();
    if (!IsAbsolute(temp))
        temp = u"/tmp";
    folders->SetFolder(u"TEMP", temp);
    folders->SetFolder(u"TMP", temp);
    return folders;
}

Base::SmartPtr<CPlatformSource> CPlatformSource::GetDefault() {
    std::lock_guard<std::mutex> guard(DefaultMutex());
    Base::SmartPtr<CPlatformSource>& source = DefaultSource();
    if (!source)
        source = new CPlatformSource();
    return source;
}

void CPlatformSource::SetDefault(Base::SmartPtr<CPlatformSource> source) {
    std::lock_guard<std::mutex> guard(DefaultMutex());
    DefaultSource() = source;
}

} // namespace Platform
