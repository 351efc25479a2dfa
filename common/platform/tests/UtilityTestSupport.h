#pragma once
// Helpers of the registry and utility tests: temporary folders, shell commands as
// oracles, environment variables set for one test, and work done in a child process
// (optionally as an unprivileged user).
#include "base/String.h"
#include "testsupport/SharedTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace UtilityTest {

inline std::string U8(const Base::String& text) { return text.IsNull() ? std::string("<null>") : text.ToUtf8(); }
inline Base::String U(const std::string& utf8) { return Base::String::FromUtf8(utf8); }

// A fresh folder that other users may enter (an unprivileged child reads below it),
// whatever the caller's TMPDIR, removed with its contents.
class TempFolder {
public:
    TempFolder() : path_(TestSupport::MakeSharedTemporaryFolder("platform-util")) {}
    ~TempFolder() {
        std::system(("chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'").c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Shell-quoted text: single quotes, each quote written as '\''.
inline std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The standard output of a shell command without its last line end; nullopt when it
// failed.
inline std::optional<std::string> Shell(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// Sets environment variables for the lifetime of the object (null unsets).
class EnvironmentGuard {
public:
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const char* value) {
        if (saved_.count(name) == 0) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Starts work in a forked child whose exit status is work's result. With asNobody, a
// child of root first becomes the user and group 65534, so that permissions apply.
inline pid_t StartChild(const std::function<int()>& work, bool asNobody = false) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(120);
        ::_exit(work());
    }
    return pid;
}

// The child's exit status; -1 when it did not end normally.
inline int WaitChild(pid_t pid) {
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

inline int RunInChild(const std::function<int()>& work, bool asNobody = false) {
    return WaitChild(StartChild(work, asNobody));
}

// In a mount namespace of this process's own (root only, before any thread starts),
// the files of folder appear in /usr/bin above the system's own; a character device
// 0/0 there hides the system's file of its name. Files of folder changed in place
// later show as changed. False when the namespace or the mount cannot be made.
inline bool LayOverSystemPrograms(const std::string& folder) {
    const std::string options = "lowerdir=" + folder + ":/usr/bin";
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("overlay", "/usr/bin", "overlay", MS_RDONLY, options.c_str()) == 0;
}

} // namespace UtilityTest
