#pragma once
// Two local folders, "left" and "right", each on a file system object of its own (so
// that copies from left count as sent, as from this PC to the peer), with helpers to
// build trees with exact times, to run the synchroniser over them and to read what
// the run left: manifests (path, type, size, sha256, time; from an outside script),
// the log's lists, and the contents in the trashes.
#include "LocalFixture.h"

#include "base/List.h"
#include "platform/ICanceled.h"
#include "platform/IProgress.h"
#include "platform/Platform.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/sync/CFolderPair.h"
#include "zelviolib/sync/CFolderSynchronizer.h"
#include "zelviolib/sync/CSyncLog.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace ZelvioLibTests {

// Cancels after a number of questions.
class CancelCountdown : public Platform::ICanceled {
public:
    explicit CancelCountdown(int questions) : left(questions) {}
    int IsCanceled() override { return --left < 0 ? 1 : 0; }
    std::atomic<int> left;
};

// Records what the synchroniser reports.
class SyncProgressRecorder : public Platform::IProgress {
public:
    void Begin(int total) override { begun = total; }
    void SetPosition(int position) override { positions.push_back(position); }
    void SetText(const char16_t* text) override { texts.emplace_back(text != nullptr ? text : u""); }
    void SetDetailText(const char16_t*) override {}
    void Finish(int) override {}
    int begun = 0;
    std::vector<int> positions;
    std::vector<std::u16string> texts;
};

class SyncFixture : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        // The free-space message names the computers.
        ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
        left = temp.Bytes("left");
        right = temp.Bytes("right");
        ::mkdir(left.c_str(), 0755);
        ::mkdir(right.c_str(), 0755);
    }
    void TearDown() override {
        Platform::CPlatform::UninitializePlatform();
        LocalFixture::TearDown();
    }

    // A file with these bytes and this last-write time (seconds since 1970 and
    // nanoseconds, kept to the 100 ns a FILETIME holds).
    static void MakeFile(const std::string& path, const std::string& content, long long seconds = 1600000000,
                         long nanoseconds = 0) {
        MakeParents(path);
        Write(path, content);
        SetTime(path, seconds, nanoseconds);
    }
    static void SetTime(const std::string& path, long long seconds, long nanoseconds = 0) {
        const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                   {static_cast<time_t>(seconds), nanoseconds}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    static void MakeDir(const std::string& path) {
        MakeParents(path + "/x");
    }
    static void MakeParents(const std::string& path) {
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0755);
    }

    Base::SmartPtr<CFolderSynchronizer> NewSynchronizer(int direction, ConflictResolution rule,
                                                        IFileSystem* leftFs = nullptr,
                                                        IFileSystem* rightFs = nullptr) {
        auto sync = Base::MakeSmart<CFolderSynchronizer>();
        sync->set_SyncDirection(direction);
        sync->set_ConflictResolution(rule);
        sync->AddFolderPair(Base::MakeSmart<CFolderPair>(
            Base::MakeSmart<CFolder>(Base::String::FromUtf8(left), leftFs != nullptr ? leftFs : leftFileSystem.get()),
            Base::MakeSmart<CFolder>(Base::String::FromUtf8(right),
                                     rightFs != nullptr ? rightFs : rightFileSystem.get())));
        return sync;
    }

    // One run between left (this PC) and right (the peer).
    SyncResult RunSync(Base::SmartPtr<CFolderSynchronizer> sync, Platform::ICanceled* cancel = nullptr,
                   IFileSystem* leftFs = nullptr, IFileSystem* rightFs = nullptr,
                   Platform::IProgress* progress = nullptr) {
        return sync->SynchronizeFolders(progress, cancel, leftFs != nullptr ? leftFs : leftFileSystem.get(),
                                        rightFs != nullptr ? rightFs : rightFileSystem.get());
    }
    SyncResult Sync(int direction, ConflictResolution rule) { return RunSync(lastSync = NewSynchronizer(direction, rule)); }

    // Sorted lines "path type size sha256 time" of everything below root, the
    // trashes left out; from a script, so that the test does not check itself. The
    // system's Python: it starts in a blink, where a user's Python may not.
    static std::vector<std::string> Manifest(const std::string& root) {
        return Lines(Run("/usr/bin/python3 '" QUOLVEX_TEST_DIR "/data/sync-manifest.py' '" + root + "'"));
    }
    // The contents (sha256) of every file below the roots, trashes included.
    static std::multiset<std::string> Contents(const std::vector<std::string>& roots) {
        std::string command = "/usr/bin/python3 '" QUOLVEX_TEST_DIR "/data/sync-manifest.py' --contents";
        for (const auto& root : roots)
            command += " '" + root + "'";
        const auto lines = Lines(Run(command));
        return std::multiset<std::string>(lines.begin(), lines.end());
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // The paths of a log list relative to root, sorted: each entry starts with the
    // path on the side it names first (the source of a sent file, the destination
    // of a received one).
    static std::vector<std::string> Relative(const Base::SmartPtr<CSyncLog::Lines>& entries,
                                             const std::string& root) {
        std::vector<std::string> paths;
        for (const Base::String& entry : *entries) {
            std::string text = entry.ToUtf8();
            text = text.substr(0, text.find('\n'));
            paths.push_back(text.rfind(root + "/", 0) == 0 ? text.substr(root.size() + 1) : "?" + text);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<std::string> SentPaths() { return Relative(lastSync->get_SyncLog()->get_Sent(), left); }
    std::vector<std::string> ReceivedPaths() { return Relative(lastSync->get_SyncLog()->get_Received(), left); }

    // The names in a folder, sorted.
    static std::vector<std::string> Entries(const std::string& folder) {
        return Lines(Run("cd '" + folder + "' && ls -A1 | LC_ALL=C sort"));
    }

    std::string left;
    std::string right;
    Base::SmartPtr<CLocalFileSystem> leftFileSystem = Base::MakeSmart<CLocalFileSystem>();
    Base::SmartPtr<CLocalFileSystem> rightFileSystem = Base::MakeSmart<CLocalFileSystem>();
    Base::SmartPtr<CFolderSynchronizer> lastSync;
};

} // namespace ZelvioLibTests
