/*
 * Works out which user a root process acts for, and starts a program as that user, detached from
 * this process. StartAs gathers the account's ids, groups and environment and builds the pointer
 * arrays before it forks, because the forked side must not allocate or query databases. The child
 * forks again and exits; the grandchild gives up its rights and executes the program. A pipe
 * carries the outcome back: an int is the errno of a failed step, end of file means none was
 * reported.
 */
#include "platform/UserProgram.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {
namespace {

// What the user's program may need of this process's environment to reach the
// user's desktop and speak the user's language.
constexpr const char* kKeptVariables[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE", "LC_ALL"};

bool ParseUid(const char* text, uid_t& uid) {
    if (text == nullptr || *text == 0) return false;
    char* end = nullptr;
    // strtoul tells overflow only through errno, so an old value must not be left in it.
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 10);
    // 4294967294 is the highest id accepted: 4294967295 is -1 as a uid_t, which setresuid takes as
    // "leave unchanged".
    if (errno != 0 || *end != 0 || value > 0xFFFFFFFEul || text[0] == '-') return false;
    uid = static_cast<uid_t>(value);
    return true;
}

struct Account {
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::vector<std::string> environment;
};

bool LookUp(uid_t uid, Account& account) {
    // Holds the strings that entry points into, so it must live until the last use of entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        errno = ENOENT;
        return false;
    }
    account.gid = entry.pw_gid;
    int count = 64;
    account.groups.resize(static_cast<std::size_t>(count));
    // With more than 64 groups the call fails but sets count to the number needed, say 70, and the
    // second call has room.
    if (getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count) < 0) {
        account.groups.resize(static_cast<std::size_t>(count));
        getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count);
    }
    // Cuts the unused tail: its elements are 0, which is root's group.
    account.groups.resize(static_cast<std::size_t>(count));
    auto& env = account.environment;
    env.push_back(std::string("HOME=") + entry.pw_dir);
    env.push_back(std::string("USER=") + entry.pw_name);
    env.push_back(std::string("LOGNAME=") + entry.pw_name);
    env.push_back(std::string("SHELL=") + (entry.pw_shell && *entry.pw_shell ? entry.pw_shell : "/bin/sh"));
    env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    std::string runtime = "/run/user/" + std::to_string(uid);
    struct stat st {};
    if (::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid)
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
    for (const char* name : kKeptVariables)
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return true;
}

// The result borrows the strings' own buffers, so they must outlive it unchanged; execve needs the
// closing null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The grandchild: becomes the user and runs the program. Only async-signal-safe
// calls from here on; a failure is written to the pipe as errno.
[[noreturn]] void Exec(int errorPipe, char* const* argv, char* const* envp, const Account* account, uid_t uid) {
    ::syscall(SYS_close_range, 3u, static_cast<unsigned>(errorPipe) - 1u, 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(errorPipe) + 1u, ~0u, 0u);
    // The user id goes last, since without root the groups could no longer be set. Real, effective
    // and saved ids all change, so there is no way back.
    bool dropped = account == nullptr ||
                   (::setgroups(account->groups.size(), account->groups.data()) == 0 &&
                    ::setresgid(account->gid, account->gid, account->gid) == 0 &&
                    ::setresuid(uid, uid, uid) == 0);
    if (dropped) ::execve(argv[0], argv, envp);
    int error = errno;
    [[maybe_unused]] ssize_t n = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

} // namespace

bool CUserProgram::InvokingUser(uid_t& uid) {
    uid = ::getuid();
    if (uid != 0) return true;
    // A value of 0 is refused here too. When neither variable helps, uid is left 0, which StartAs
    // rejects.
    if (ParseUid(std::getenv("PKEXEC_UID"), uid) && uid != 0) return true;
    if (ParseUid(std::getenv("SUDO_UID"), uid) && uid != 0) return true;
    return false;
}

bool CUserProgram::StartAs(const std::vector<std::string>& argv, uid_t uid) {
    if (uid == 0) {
        errno = EPERM;
        return false;
    }
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        errno = EINVAL;
        return false;
    }
    Account account;
    const bool switchUser = uid != ::geteuid();
    if (switchUser && !LookUp(uid, account)) return false;
    std::vector<std::string> args = argv;
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> envPointers = switchUser ? Pointers(account.environment) : std::vector<char*>{};
    char* const* envp = switchUser ? envPointers.data() : environ;

    int pipeFds[2];
    // Close-on-exec makes a successful execve close the write end, which the parent reads as end
    // of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        errno = error;
        return false;
    }
    if (child == 0) {
        // A session of its own and a second fork: the program is adopted by init and
        // never waits as a zombie for this process.
        ::close(pipeFds[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) Exec(pipeFds[1], argPointers.data(), envp, switchUser ? &account : nullptr, uid);
        if (grandchild < 0) {
            int error = errno;
            [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    // Blocks until each copy of the write end is closed, hence the parent closes its own first.
    while ((n = ::read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(pipeFds[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        errno = error;
        return false;
    }
    return true;
}

} // namespace Platform
