// What a copy of the synchroniser must never do: rename a local version aside for a
// copy that cannot be made, pass off a file rewritten while it was read as either
// version, open a private folder to everyone, or start copying what cannot fit.
#include "FaultInjectingFileSystem.h"
#include "SyncFixture.h"
#include "PrivateMounts.h"

#include "platform/ISimpleProgress.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/sync/CAdvancedFolderSynchronizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace ZelvioLibTests {
namespace {

using NameList = std::vector<std::string>;

class SyncCopySafety : public SyncFixture {
protected:
    int Failures() {
        auto log = lastSync->get_SyncLog();
        return log->get_SendFailures()->get_Count() + log->get_ReceiveFailures()->get_Count();
    }
    static unsigned Mode(const std::string& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_mode & 07777;
    }
};

TEST_F(SyncCopySafety, MakeCopiesLeavesTheLocalVersionInPlaceWhenTheIncomingCopyFails) {
    MakeFile(left + "/report.txt", "left version", 1600000000);
    MakeFile(right + "/report.txt", "right version", 1600000100);
    for (const int direction : {SyncBothWays, SyncLeftToRight}) {
        FaultInjectingFileSystem full(rightFileSystem.get());
        full.writeBudget = 0;
        lastSync = NewSynchronizer(direction, ConflictResolution::MakeCopies, nullptr, &full);
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &full), SyncResult::SuccessWithFailures);
        EXPECT_EQ(Entries(right), (NameList {"report.txt"})) << direction;
        EXPECT_EQ(Read(right + "/report.txt"), "right version");
        EXPECT_EQ(Failures(), 1);
    }
    // The other way, the same.
    FaultInjectingFileSystem full(leftFileSystem.get());
    full.writeBudget = 0;
    lastSync = NewSynchronizer(SyncRightToLeft, ConflictResolution::MakeCopies, &full, nullptr);
    EXPECT_EQ(RunSync(lastSync, nullptr, &full, nullptr), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Entries(left), (NameList {"report.txt"}));
    EXPECT_EQ(Read(left + "/report.txt"), "left version");

    // With room, both versions end on both sides.
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::MakeCopies), SyncResult::Success);
    EXPECT_EQ(Entries(right), (NameList {"report - Copy 1.txt", "report.txt"}));
    EXPECT_EQ(Read(right + "/report.txt"), "left version");
    EXPECT_EQ(Read(right + "/report - Copy 1.txt"), "right version");
    EXPECT_EQ(Manifest(left), Manifest(right));
}

// Runs a hook once, after the first block of a file has been read. A file copied in
// sections is read by several threads at once: one of them takes the hook.
class RewritingFileSystem : public FaultInjectingFileSystem {
public:
    using FaultInjectingFileSystem::FaultInjectingFileSystem;
    BOOL ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
        const BOOL ok = FaultInjectingFileSystem::ReadFile_(handle, buffer, count, read);
        std::function<void()> hook;
        {
            const std::lock_guard<std::mutex> hold(hookLock);
            hook = std::exchange(afterFirstRead, nullptr);
        }
        if (hook)
            hook();
        return ok;
    }
    std::function<void()> afterFirstRead; // guarded by hookLock once the run has begun

private:
    std::mutex hookLock;
};

// The user renames the destination folder back and forth while the run fills it: the
// copies staged in it are placed or removed in the folder they were made in, so
// neither name holds a temporary file after the run, and every file that arrived is
// whole. The source stays as it was.
TEST_F(SyncCopySafety, ADestinationFolderRenamedDuringTheRunKeepsNoStagedCopies) {
    constexpr int kFiles = 1500;
    for (int i = 0; i < kFiles; ++i)
        MakeFile(left + "/box/f" + std::to_string(i), "contents of f" + std::to_string(i));
    const std::vector<std::string> source = Manifest(left);
    const std::string names[2] = {right + "/box", right + "/box-renamed"};
    std::atomic<bool> done {false};
    std::atomic<int> flips {0};
    std::thread renamer([&] {
        // From the first copies in the folder until the run ends (capped for a run
        // that never fills it).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        std::error_code ignored;
        while (!done && std::filesystem::is_empty(names[0], ignored) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        for (int n = 0; !done && std::chrono::steady_clock::now() < deadline; ++n)
            if (::rename(names[n % 2].c_str(), names[(n + 1) % 2].c_str()) == 0)
                ++flips;
    });
    Sync(SyncLeftToRight, ConflictResolution::MakeCopies);
    done = true;
    renamer.join();
    EXPECT_GT(flips.load(), 0);

    EXPECT_EQ(Run("find '" + right + "' -name '.quolvex-*'"), "") << "no temporary file is left";
    std::istringstream arrived(Run("cd '" + right + "' && find . -type f"));
    int whole = 0;
    for (std::string file; std::getline(arrived, file);) {
        const std::string name = file.substr(file.rfind('/') + 1);
        EXPECT_EQ(Read(right + "/" + file), "contents of " + name) << file;
        ++whole;
    }
    EXPECT_LE(whole, kFiles);
    EXPECT_EQ(Manifest(left), source);
}

TEST_F(SyncCopySafety, AFileRewrittenWhileItIsCopiedIsNotSentAndIsTriedAgain) {
    const std::size_t size = 3 << 20;
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"rewritten in place, same size", [&](const std::string& path) {
             MakeFile(path, std::string(size, 'n'), 1600000500);
         }},
        {"grown", [&](const std::string& path) { Run("printf more >> '" + path + "'"); }},
        {"shrunk", [&](const std::string& path) { ::truncate(path.c_str(), 1 << 20); }},
    };
    for (const auto& c : cases) {
        Run("rm -rf '" + right + "'/* '" + left + "'/*");
        MakeFile(left + "/data.bin", std::string(size, 'o'), 1600000000);
        RewritingFileSystem source(leftFileSystem.get());
        source.afterFirstRead = [&] { c.change(left + "/data.bin"); };
        lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::MakeCopies, &source, nullptr);
        EXPECT_EQ(RunSync(lastSync, nullptr, &source, nullptr), SyncResult::SuccessWithFailures) << c.name;
        EXPECT_EQ(Entries(right), (NameList {})) << c.name;
        EXPECT_EQ(SentPaths(), (NameList {})) << c.name;
        EXPECT_EQ(Failures(), 1) << c.name;

        // The next run takes the version that is there now.
        EXPECT_EQ(Sync(SyncLeftToRight, ConflictResolution::MakeCopies), SyncResult::Success) << c.name;
        EXPECT_EQ(Manifest(left), Manifest(right)) << c.name;
    }
}

TEST_F(SyncCopySafety, FolderModesTravelLikeFileModes) {
    const unsigned modes[] = {0700, 0750, 0711, 0555, 0775};
    for (const unsigned mode : modes) {
        const std::string name = "folder-" + std::to_string(mode);
        MakeFile(left + "/" + name + "/inner/file", "x");
        ::chmod((left + "/" + name + "/inner").c_str(), mode);
        ::chmod((left + "/" + name).c_str(), mode);
    }
    EXPECT_EQ(Sync(SyncLeftToRight, ConflictResolution::MakeCopies), SyncResult::Success);
    for (const unsigned mode : modes) {
        const std::string name = "/folder-" + std::to_string(mode);
        EXPECT_EQ(Mode(right + name), mode) << name;
        EXPECT_EQ(Mode(right + name + "/inner"), mode) << name;
        EXPECT_EQ(Read(right + name + "/inner/file"), "x") << name;
    }
}

// A run cut short (the peer lost while a file deep in a new tree is copied) leaves each
// folder it made open to the others as its source is, with the owner's bits added to
// fill it; the run that then finishes the work gives each the source's bits, as a run
// never cut does. With copies one after another and with copies in flight.
TEST_F(SyncCopySafety, FoldersOfARunCutShortAreOpenAsTheirSourcesAndTakeTheirBitsOnceFinished) {
    const unsigned modes[] = {0755, 0750, 0711, 0555, 0500};
    std::vector<std::string> folders;
    std::string path;
    for (const unsigned mode : modes)
        folders.push_back(path += "/folder-" + std::to_string(mode));
    MakeFile(left + path + "/big", std::string(4 << 20, 'b'));
    for (std::size_t i = folders.size(); i-- > 0;)
        ::chmod((left + folders[i]).c_str(), modes[i]);
    for (const unsigned depth : {1u, CFolderSynchronizer::kDefaultPipelineDepth}) {
        SCOPED_TRACE("copies in flight: " + std::to_string(depth));
        Run("chmod -R u+rwx '" + right + "' && rm -rf '" + right + "'/*");
        auto served = Base::MakeSmart<CLocalFileSystem>(); // the peer's own file system
        FaultInjectingFileSystem peer(served.get());
        peer.loseAfterBytes = 2 << 20;
        lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, &peer);
        lastSync->set_PipelineDepth(depth);
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::ConnectionLost);
        served->DeleteCreatedFiles();
        ASSERT_FALSE(Exists(right + path + "/big"));
        for (std::size_t i = 0; i < folders.size(); ++i)
            EXPECT_EQ(Mode(right + folders[i]), modes[i] | S_IRWXU) << folders[i];

        lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies);
        lastSync->set_PipelineDepth(depth);
        EXPECT_EQ(RunSync(lastSync), SyncResult::Success);
        for (std::size_t i = 0; i < folders.size(); ++i)
            EXPECT_EQ(Mode(right + folders[i]), modes[i]) << folders[i];
        EXPECT_EQ(Manifest(left), Manifest(right));
    }
    Run("chmod -R u+rwx '" + left + "' '" + right + "'");
}

// A large file copied in sections gets more writing handles before it takes its own
// bits: until then it is its owner's alone, in a folder open to everyone too.
TEST_F(SyncCopySafety, ALargePrivateFileIsNobodyElsesWhileItIsWritten) {
    MakeFile(left + "/shared/private.bin", std::string(17 << 20, 'p'));
    ::chmod((left + "/shared/private.bin").c_str(), 0640);
    RewritingFileSystem source(leftFileSystem.get()); // another file system: copied in sections
    std::string whileWritten;
    source.afterFirstRead = [&] { whileWritten = Run("find '" + right + "' -name '.quolvex-*' -printf '%m'"); };
    lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::MakeCopies, &source, nullptr);
    EXPECT_EQ(RunSync(lastSync, nullptr, &source, nullptr), SyncResult::Success);
    EXPECT_EQ(whileWritten, "600");
    EXPECT_EQ(Mode(right + "/shared"), Mode(left + "/shared"));
    EXPECT_EQ(Mode(right + "/shared/private.bin"), 0640u);
}

// The disk did not take what a run wrote there (its flush failed): each copy is a
// failure in the log and is taken back from its name, so that the next run copies it
// again rather than finding it equal to its source. A name saved over since, with as
// many bytes, holds the save: it stays.
TEST_F(SyncCopySafety, CopiesThatDidNotReachTheDiskAreTakenBackAndCopiedAgain) {
    for (const std::string& side : {left, right})
        MakeFile(side + "/kept.txt", "on both sides", 1600000000);
    MakeFile(left + "/one.txt", "one", 1600000000);
    MakeFile(left + "/sub/two.txt", "two", 1600000100);
    MakeFile(left + "/saved.txt", "AAAA", 1600000000);
    FaultInjectingFileSystem failing(rightFileSystem.get());
    failing.flushError = ERROR_IO_DEVICE;
    failing.beforeFlush = [&] { MakeFile(right + "/saved.txt", "BBBB", 1700000000); };
    lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::MakeCopies, nullptr, &failing);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &failing), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Failures(), 3);
    EXPECT_EQ(lastSync->get_SyncLog()->get_Sent()->get_Count(), 0);
    EXPECT_FALSE(Exists(right + "/one.txt"));
    EXPECT_FALSE(Exists(right + "/sub/two.txt"));
    EXPECT_EQ(Read(right + "/kept.txt"), "on both sides");
    EXPECT_EQ(Read(right + "/saved.txt"), "BBBB");
    Run("rm '" + right + "/saved.txt'");

    EXPECT_EQ(Sync(SyncLeftToRight, ConflictResolution::MakeCopies), SyncResult::Success);
    EXPECT_EQ(lastSync->get_SyncLog()->get_Sent()->get_Count(), 3);
    EXPECT_EQ(Manifest(left), Manifest(right));
}

// A migration's copy pass is told done only once what it wrote is on the disk, as a
// sync is: a copy the disk did not take is a failure and leaves its name.
TEST_F(SyncCopySafety, AMigrationsCopiesThatDidNotReachTheDiskAreFailuresAndTakenBack) {
    MakeFile(left + "/one.txt", "one", 1600000000);
    FaultInjectingFileSystem failing(rightFileSystem.get());
    failing.flushError = ERROR_IO_DEVICE;
    auto migration = Base::MakeSmart<CAdvancedFolderSynchronizer>();
    migration->set_SyncDirection(SyncLeftToRight);
    migration->AddFolderPair(Base::MakeSmart<CFolderPair>(
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(left), leftFileSystem.get()),
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(right), &failing)));
    CancelCountdown never(1 << 30);
    std::uint64_t bytes = 0;
    ASSERT_EQ(migration->PerformEstimation(bytes, Base::MakeSmart<CDiskSpaceEstimator>(), &never,
                                           leftFileSystem.get(), &failing),
              1);
    struct NoProgress : Platform::ISimpleProgress {
        void Tick(ULONGLONG) override {}
    };
    const auto progress = Base::MakeSmart<NoProgress>();
    const auto log = Base::MakeSmart<CSyncLog>();
    EXPECT_EQ(migration->PerformSync(progress.get(), &never, log), SyncResult::SuccessWithFailures);
    EXPECT_EQ(log->get_Sent()->get_Count(), 0);
    EXPECT_EQ(log->get_SendFailures()->get_Count(), 1);
    EXPECT_FALSE(Exists(right + "/one.txt"));
}

TEST_F(SyncCopySafety, ASyncFolderOnASmallVolumeThatIsNoDriveGetsNotEnoughSpace) {
    PrivateMounts mounts;
    if (!mounts.Tmpfs(right, "1M")) {
        if (MustRunEverything())
            FAIL() << "cannot mount a tmpfs (needs root)";
        GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    }
    MakeFile(left + "/one", std::string(400 << 10, '1'));
    MakeFile(left + "/sub/two", std::string(400 << 10, '2'));
    MakeFile(left + "/three", std::string(400 << 10, '3'));
    EXPECT_EQ(Sync(SyncLeftToRight, ConflictResolution::MakeCopies), SyncResult::NotEnoughSpace);
    EXPECT_EQ(Entries(right), (NameList {}));
    EXPECT_NE(lastSync->get_SpaceMessage().ToUtf8().find(right), std::string::npos)
        << lastSync->get_SpaceMessage().ToUtf8();

    // What fits is copied.
    Run("rm -rf '" + left + "/three' '" + left + "/sub'");
    EXPECT_EQ(Sync(SyncLeftToRight, ConflictResolution::MakeCopies), SyncResult::Success);
    EXPECT_EQ(Entries(right), (NameList {"one"}));
}

} // namespace
} // namespace ZelvioLibTests
