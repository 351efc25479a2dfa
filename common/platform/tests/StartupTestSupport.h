#pragma once
// Helpers of the platform start-up tests: temporary folders, commands as oracles,
// environment variables set for one test, and a staged machine.
#include "base/String.h"
#include "platform/Platform.h"
#include "platform/PlatformSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace StartupTest {

inline std::string U8(const Base::String& text) {
    return text.IsNull() ? std::string("<null>") : text.ToUtf8();
}

class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/platform-startup-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Makes a folder below the temporary folder (with its parents) and returns its path.
    std::string MakeFolder(const std::string& relative) const {
        std::string path = path_ + "/" + relative;
        std::system(("mkdir -p '" + path + "'").c_str());
        return path;
    }
    void WriteFile(const std::string& relative, const std::string& text) const {
        std::ofstream(path_ + "/" + relative, std::ios::binary) << text;
    }

private:
    std::string path_;
};

// The standard output of a shell command, without its last line end; nullopt when it
// could not run or failed.
inline std::optional<std::string> RunCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    int status = ::pclose(pipe);
    if (status != 0)
        return std::nullopt;
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

inline bool HaveCommand(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null 2>&1").has_value();
}

// Sets process environment variables for the lifetime of the object (null unsets).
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

// A machine staged by a test: its accounts, user, groups and rights; the folders of
// the real source (XDG, user-dirs.dirs) are read as on the real machine.
class FakeSource : public Platform::CPlatformSource {
public:
    std::vector<Account> Accounts;
    DWORD Euid = 1000;
    std::vector<Base::String> Groups{u"users"};
    Base::String HostName = u"stagedhost";
    std::vector<Base::String> UnreadableHomes;
    int CapabilitiesPermitted = 1;
    std::vector<int> RaisedCapabilities;
    // Changes to the machine's folder settings: a null folder has no counterpart.
    std::vector<std::pair<const char16_t*, const char16_t*>> SystemFolderChanges;

    int GetAccounts(std::vector<Account>& accounts) override {
        accounts = Accounts;
        return accounts.empty() ? 0 : 1;
    }
    DWORD GetEffectiveUid() override { return Euid; }
    std::vector<Base::String> GetGroupNames() override { return Groups; }
    Base::String GetHostName() override { return HostName; }
    int CanReadDirectory(const Base::String& path) override {
        for (const Base::String& home : UnreadableHomes) {
            if (home == path)
                return 0;
        }
        return Platform::CPlatformSource::CanReadDirectory(path);
    }
    int RaiseCapability(int capability) override {
        RaisedCapabilities.push_back(capability);
        return CapabilitiesPermitted;
    }

    Base::SmartPtr<Platform::CFolderValues> GetSystemFolders() override {
        Base::SmartPtr<Platform::CFolderValues> folders = Platform::CPlatformSource::GetSystemFolders();
        for (const auto& [name, folder] : SystemFolderChanges)
            folders->SetFolder(name, folder);
        return folders;
    }

    void AddAccount(const char* name, DWORD uid, const std::string& home) {
        Accounts.push_back(Account{Base::String(name), uid, Base::String::FromUtf8(home)});
    }
};

// Leaves the process-wide platform as a test found it: no instance, count 0 and the
// system's own source.
class PlatformTest : public ::testing::Test {
protected:
    void TearDown() override {
        while (Platform::CPlatform::GetStartupCount() > 0)
            Platform::CPlatform::UninitializePlatform();
        Platform::CPlatform::SetPlatform(nullptr);
        Platform::CPlatformSource::SetDefault(nullptr);
    }
};

} // namespace StartupTest
