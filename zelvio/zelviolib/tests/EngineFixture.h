#pragma once
// Two sync engines in one process, joined by the in-process channel double: `engine`
// is this PC, `peer` the other one, which answers the file-system calls and the
// connection test's echo. Both work in one home of their own (HOME, XDG folders and
// registry folders point into a fresh folder) whose documents folder is set in
// user-dirs.dirs. The home lies in the build tree, not below /tmp: the sync-folder
// check refuses system folders, /tmp among them.
#include "LoopbackChannel.h"

#include "base/CLog.h"
#include "platform/IProgress.h"
#include "zelviolib/sync/CEchoCallback.h"
#include "zelviolib/sync/CInitAsyncTask.h"
#include "zelviolib/sync/CSyncEngine.h"
#include "zelviolib/sync/CSynchronizeAsyncTask.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLibTests {

using namespace ZelvioLib;

// The process log, opened once per test process on a file of its own.
inline const std::string& EngineLogPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string p = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/sync-engine-" +
                              std::to_string(::getpid()) + ".log";
        Base::CLog::Instance().Open(Base::String::FromUtf8(p), 0);
        std::atexit([] { ::unlink(EngineLogPath().c_str()); });
        return p;
    }();
    return path;
}

inline std::string EngineLogText() {
    std::ifstream in(EngineLogPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Records what a task reports and acts on it: `onText` and `onPosition` run on the
// task's thread.
class TaskProgress : public Platform::IProgress {
public:
    void Begin(int total) override { begun = total; }
    void SetPosition(int position) override {
        if (onPosition)
            onPosition(position);
    }
    void SetText(const char16_t* text) override {
        const std::u16string value = text != nullptr ? text : u"(null)";
        {
            std::lock_guard<std::mutex> hold(mutex);
            texts.push_back(value);
        }
        if (onText)
            onText(value);
    }
    void SetDetailText(const char16_t*) override {}
    void Finish(int result) override { finished = result; }

    std::vector<std::u16string> Texts() {
        std::lock_guard<std::mutex> hold(mutex);
        return texts;
    }

    std::function<void(const std::u16string&)> onText;
    std::function<void(int)> onPosition;
    int begun = -1;
    int finished = -1;

private:
    std::mutex mutex;
    std::vector<std::u16string> texts;
};

// Sets environment variables for the life of the object and puts the old values back.
class ScopedEnvironment {
public:
    void Set(const char* name, const std::string& value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name);
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EngineLogPath();
        std::filesystem::create_directories(QUOLVEX_BINARY_DIR "/Testing");
        std::string pattern = QUOLVEX_BINARY_DIR "/Testing/sync-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        home = root + "/home";
        for (const char* folder : {"/.config", "/.local/share", "/Documents", "/Left", "/Right"})
            std::filesystem::create_directories(home + folder);
        std::ofstream(home + "/.config/user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
               "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
        environment.Set("HOME", home);
        environment.Set("XDG_CONFIG_HOME", home + "/.config");
        environment.Set("XDG_DATA_HOME", home + "/.local/share");
        environment.Set("VANTREL_HKCU_DIR", root + "/hkcu");
        environment.Set("VANTREL_HKLM_DIR", root + "/hklm");
        LoopbackChannel::Join(*client, *host);
        host->RegisterRPC(CEchoCallback::Name, new CEchoCallback());
    }
    void TearDown() override {
        engine->Uninitialize();
        peer->Uninitialize();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Both engines initialised (once) and joined.
    void Connect() {
        for (const auto& e : {engine, peer}) {
            if (e->get_Initialized() == 0) {
                ASSERT_EQ(Initialize(e), 1);
            }
        }
        ASSERT_EQ(engine->UseTransport(client, 1), 1);
        ASSERT_EQ(peer->UseTransport(host, 1), 1);
    }
    static int Initialize(const Base::SmartPtr<CSyncEngine>& e) {
        int result = 0;
        e->get_InitTask()->Start(nullptr);
        e->get_InitTask()->WaitForResult(&result);
        return result;
    }

    // A user's item from this PC's folder to the peer's, enabled.
    Base::SmartPtr<CSyncItem> AddItem(const std::string& local, const std::string& remote) {
        auto item = Base::MakeSmart<CSyncItem>(u"Folder", Base::String::FromUtf8(local).c_str(),
                                               Base::String::FromUtf8(remote).c_str());
        engine->AddSyncItem(item);
        return item;
    }

    // One run of the synchronise task; its result code.
    SyncResult RunTask(TaskProgress* progress = nullptr) {
        TaskProgress none;
        auto task = engine->get_SynchronizeTask();
        EXPECT_EQ(task->Start(progress != nullptr ? progress : &none), 1);
        int result = -1;
        task->WaitForResult(&result);
        taskResult = result;
        return task->get_SyncResult();
    }

    static void WriteFile(const std::string& path, const std::string& content, long long seconds = 1600000000) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }
    // Every path below a folder (relative, sorted), hidden ones included.
    static std::vector<std::string> Tree(const std::string& folder) {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            paths.push_back(std::filesystem::relative(entry.path(), folder).string());
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    std::string root, home;
    ScopedEnvironment environment;
    Base::SmartPtr<LoopbackChannel> client = new LoopbackChannel();
    Base::SmartPtr<LoopbackChannel> host = new LoopbackChannel();
    Base::SmartPtr<CSyncEngine> engine = Base::MakeSmart<CSyncEngine>();
    Base::SmartPtr<CSyncEngine> peer = Base::MakeSmart<CSyncEngine>();
    int taskResult = -1;
};

} // namespace ZelvioLibTests
