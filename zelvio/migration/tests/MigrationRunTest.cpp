// The migration run on temporary folders, both PCs in this process (the new PC's file
// system can be made to fail, run full or lose its peer): its result codes, what it
// copies and what the transfer log says.
#include "EngineFixture.h"
#include "FaultInjectingFileSystem.h"
#include "ScriptedFileSystem.h"
#include "TestEngine.h"

#include "migration/CDataFoldersAgent.h"
#include "migration/CMigrationAsyncTask.h"
#include "migration/CFolderMigrationTask.h"
#include "migration/CMigrationLog.h"
#include "platform/Platform.h"
#include "platform/Util.h"
#include "zelviolib/local/CLocalFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace MigrationTests {
namespace {

namespace fs = std::filesystem;
using ZelvioLibTests::FaultInjectingFileSystem;
using ZelvioLibTests::TaskProgress;

// A file system whose volumes have as much room as the test says, and which lists
// mount points of its own among its drives (as a disk mounted on a folder is).
class RoomyFileSystem : public FaultInjectingFileSystem {
public:
    using FaultInjectingFileSystem::FaultInjectingFileSystem;
    // One tebibyte by default, so that space runs short only where a test lowers the figure.
    std::uint64_t freeBytes = 1ull << 40;
    std::vector<std::string> mountPoints;
    // Replaces the free bytes alone; the name and the total stay those of the real volume, and a
    // null answer is passed on as null.
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* root) override {
        auto info = FaultInjectingFileSystem::GetVolumeInformation_(root);
        return info ? Base::MakeSmart<Platform::CVolumeInformation>(info->get_Name(), freeBytes, info->get_TotalBytes())
                    : info;
    }
    // The mount points have to be added here and in GetDrives alike, so that both ways of asking
    // for the drives give the same picture.
    Base::SmartPtr<DriveRootList> GetDriveRoots() override {
        auto roots = FaultInjectingFileSystem::GetDriveRoots();
        for (const std::string& mountPoint : mountPoints)
            roots->Add(Base::String::FromUtf8(mountPoint));
        return roots;
    }
    Base::SmartPtr<DriveList> GetDrives() override {
        auto drives = FaultInjectingFileSystem::GetDrives();
        for (const std::string& mountPoint : mountPoints)
            drives->Add(Base::MakeSmart<CDriveInfo>(Base::String::FromUtf8(mountPoint), DRIVE_FIXED));
        return drives;
    }
};

void WriteFile(const std::string& path, const std::string& content) {
    // The stream does not create folders, so the missing parents are made first. A file that
    // exists is overwritten.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns what the command writes to its standard output. Error text is included only if the
// command itself redirects it, as SameTrees does.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer {};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

// Gives each test a temporary folder with the old PC's files under old and the new PC's under new.
// Real files are copied through two wrapped local file systems, which a test can tell to fail. The
// usual course is to add folders, call Run, and then look at its result, runResult, the report,
// the log and the files themselves.
class MigrationRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(QUOLVEX_BINARY_DIR "/Testing");
        // mkdtemp replaces the six X in place, so the pattern must be a writable string and holds
        // the real path afterwards.
        std::string pattern = QUOLVEX_BINARY_DIR "/Testing/migration-run-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The new PC's name goes into a shortage message: the platform expands it.
        environment.Set("VANTREL_HKCU_DIR", root + "/hkcu");
        environment.Set("VANTREL_HKLM_DIR", root + "/hklm");
        // The two folders are set in the environment beforehand, so that they are in place when
        // the platform starts.
        ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
        engine->Use(new TestSystem(oldFs), new TestSystem(newFs));
        engine->set_Direction(1);
        engine->set_LogPath(Base::String::FromUtf8(root + "/Transfer.log"));
        tasks = Base::MakeSmart<CMigrationEngine::TaskList>();
        // The engine works on this very list, which is why tasks added later by AddFolder take
        // part in the run without a scan.
        engine->SetTasks(tasks);
    }
    void TearDown() override {
        // The platform is shut down before the folder it was pointed at disappears.
        Platform::CPlatform::UninitializePlatform();
        // With an error code the removal does not throw, so a leftover file cannot turn a finished
        // test into a failed one.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // A folder of the old PC with files of the given sizes, and its task into a
    // folder of the new PC.
    Base::SmartPtr<CMigrationTask> AddFolder(const std::string& name, std::initializer_list<std::size_t> sizes,
                                             const std::string& dest = "") {
        const std::string source = root + "/old/" + name;
        fs::create_directories(source + "/inner");
        int k = 0;
        for (std::size_t size : sizes) {
            // Files with an even number go into the folder itself and those with an odd one into
            // inner: the sizes {10, 20} give f0 and inner/f1. Each is filled with its own letter,
            // so files of equal size still differ.
            WriteFile(source + (k % 2 ? "/inner/f" : "/f") + std::to_string(k), std::string(size, 'a' + k % 26));
            ++k;
        }
        // A task made this way is ticked from the start, so a test has to untick what should not
        // run. An empty dest means the folder of the same name under new.
        auto task = CDataFoldersAgent::GetUserAddedFolderMigrationTask(
            localOld, Base::String::FromUtf8(source),
            Base::String::FromUtf8(dest.empty() ? root + "/new/" + name : dest));
        tasks->Add(task);
        return task;
    }

    // Starts the engine's migration task and waits for its end. The return value is the detailed
    // result, while runResult receives the task's plain number, 1 or 0. Both are worth checking,
    // since a run with failures still ends with 1. It may be called again in the same test with
    // the same engine.
    SyncResult Run() {
        auto task = engine->get_MigrationTask();
        EXPECT_EQ(task->Start(&progress), 1);
        task->WaitForResult(&runResult);
        return task->get_Result();
    }
    std::string Log() { return ReadFile(root + "/Transfer.log"); }
    // diff prints nothing and succeeds when the trees are equal, so the output is then exactly
    // "same". A difference puts other text in the output, and so does a missing folder, because
    // error text is redirected into it.
    bool SameTrees(const std::string& name) {
        return Output("diff -r '" + root + "/old/" + name + "' '" + root + "/new/" + name + "' 2>&1 && echo same") ==
               "same\n";
    }

    std::string root;
    // Both local file systems are declared before the wrappers that are built from them, as
    // members are initialized in the order of their declaration.
    Base::SmartPtr<CLocalFileSystem> localOld = Base::MakeSmart<CLocalFileSystem>();
    Base::SmartPtr<CLocalFileSystem> localNew = Base::MakeSmart<CLocalFileSystem>();
    Base::SmartPtr<RoomyFileSystem> oldFs = new RoomyFileSystem(localOld);
    Base::SmartPtr<RoomyFileSystem> newFs = new RoomyFileSystem(localNew);
    Base::SmartPtr<TestEngine> engine = new TestEngine();
    Base::SmartPtr<CMigrationEngine::TaskList> tasks;
    ZelvioLibTests::ScopedEnvironment environment;
    TaskProgress progress;
    // Stays at -1 until a run has reported, so a 0 or 1 is known to come from the run.
    int runResult = -1;
};

TEST_F(MigrationRun, CopiesTheCheckedFoldersOneWay) {
    // The empty file counts as copied too: four files here and one in Music make the five that the
    // report and the log must show.
    AddFolder("Photos", {10, 0, 70000, 3});
    AddFolder("Music", {5});
    const auto skipped = AddFolder("Skipped", {5});
    skipped->set_Checked(0);
    EXPECT_EQ(Run(), SyncResult::Success);
    EXPECT_EQ(runResult, 1);
    EXPECT_TRUE(SameTrees("Photos"));
    EXPECT_TRUE(SameTrees("Music"));
    EXPECT_FALSE(fs::exists(root + "/new/Skipped"));
    const auto report = engine->get_MigrationTask()->get_Report();
    ASSERT_FALSE(report.IsNull());
    EXPECT_EQ(report->SendSuccesses, 5u);
    EXPECT_EQ(report->LogPath.ToUtf8(), root + "/Transfer.log");
    EXPECT_NE(Log().find("Files Copied:     5"), std::string::npos) << Log();
    // The first and last texts are fixed, whereas the copying text only has to occur somewhere
    // between them.
    const std::vector<std::u16string> texts = progress.Texts();
    EXPECT_EQ(texts.front(), u"Determining files to copy...");
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Copying Files..."), texts.end());
    EXPECT_EQ(texts.back(), u"Creating Log File...");
    EXPECT_EQ(progress.finished, 1);
}

TEST_F(MigrationRun, LinksAreNotCopiedAndTheTransferLogSaysSoWithTheirTargets) {
    AddFolder("Photos", {10, 20});
    const std::string source = root + "/old/Photos";
    // Covers a link to a file, a link to a folder and one whose target does not exist, each of
    // which has to be told in the log.
    ASSERT_EQ(::symlink("f0", (source + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("inner", (source + "/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("/gone", (source + "/inner/dangling").c_str()), 0);
    EXPECT_EQ(Run(), SyncResult::SuccessWithFailures) << "the run reads as what happened";
    // symlink_status looks at the link itself. Following it would report the dangling link as
    // absent even if it had been copied.
    for (const char* link : {"/to-file", "/to-folder", "/inner/dangling"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/new/Photos" + link))) << link;
    EXPECT_TRUE(fs::is_regular_file(root + "/new/Photos/inner/f1"));
    const auto report = engine->get_MigrationTask()->get_Report();
    ASSERT_FALSE(report.IsNull());
    EXPECT_EQ(report->SendSuccesses, 2u);
    // Whether a link is booked on the sending or the receiving side is left open; only the sum
    // matters.
    EXPECT_EQ(report->SendFailures + report->ReceiveFailures, 3u) << "each link counts as not copied";
    const std::string log = Log();
    EXPECT_NE(log.find("Files Copied:     2"), std::string::npos) << log;
    EXPECT_NE(log.find("Copy Failures:    3\n"), std::string::npos) << log;
    // The target is printed as the link stores it, so a relative one such as f0 stays relative,
    // while both paths of the entry are full.
    for (const std::string& line :
         {source + "/to-file (not copied: symbolic link to f0)\n  to " + root + "/new/Photos/to-file\n",
          source + "/to-folder (not copied: symbolic link to inner)\n  to " + root + "/new/Photos/to-folder\n",
          source + "/inner/dangling (not copied: symbolic link to /gone)\n  to " + root +
              "/new/Photos/inner/dangling\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(MigrationRun, DestinationsTheNewPcsUserCannotWriteAreRefusedWithTheReasonBeforeTheRun) {
    fs::create_directories(root + "/new/locked");
    WriteFile(root + "/new/file", "in the way");
    AddFolder("Music", {5});
    AddFolder("Deep", {5}, root + "/new/a/b/Deep");
    AddFolder("InTheWay", {5}, root + "/new/file/Photos");
    // Root can write to a folder in spite of its permission bits, so the locked case would prove
    // nothing there and is left out.
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot) {
        AddFolder("Locked", {5}, root + "/new/locked/Photos");
        // The owner may list and enter the folder but not create anything in it.
        fs::permissions(root + "/new/locked", fs::perms::owner_read | fs::perms::owner_exec);
    }
    Base::String reasons;
    EXPECT_EQ(engine->CheckDestinations(reasons), 0);
    const std::string text = reasons.ToUtf8();
    // Music and Deep come earlier in the list, yet the text must begin with the third task,
    // because folders that can be written give no line.
    EXPECT_EQ(text.rfind("Cannot write to '" + root + "/new/file/Photos' on the new computer. (", 0), 0u) << text;
    if (!asRoot) {
        EXPECT_NE(text.find("\nCannot write to '" + root + "/new/locked/Photos' on the new computer. ("),
                  std::string::npos)
            << text;
    }
    // The reasons are separated by a line break with none at the end: two of them contain one
    // break, a single one contains none.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), asRoot ? 0 : 1) << "the writable ones are not named";
    fs::permissions(root + "/new/locked", fs::perms::owner_all);
    EXPECT_EQ(Output("find '" + root + "/new' -name '.quolvex-*'"), "") << "the probes are gone";
    // The parents a and b of Deep do not exist yet. The check must find that they could be made
    // without making them.
    EXPECT_FALSE(fs::exists(root + "/new/a")) << "checking makes nothing";

    tasks->Clear();
    AddFolder("Music", {5});
    // The string still holds the earlier reasons, so the empty text expected next shows that a
    // successful check clears it.
    EXPECT_EQ(engine->CheckDestinations(reasons), 1);
    EXPECT_EQ(reasons.ToUtf8(), "");
}

TEST_F(MigrationRun, NothingCheckedEndsCompleteWithALog) {
    AddFolder("Photos", {10})->set_Checked(0);
    // Remembers only the latest position; 1000 is the full end of the scale, and it must be
    // reached even with no bytes to count.
    int last = -1;
    progress.onPosition = [&](int position) { last = position; };
    EXPECT_EQ(Run(), SyncResult::Success);
    EXPECT_EQ(last, 1000) << "nothing to copy is all done";
    EXPECT_NE(Log().find("Files Copied:     0\n"), std::string::npos);
}

TEST_F(MigrationRun, ADestinationThatCannotBeCreatedFailsItsTaskOnly) {
    // A plain file stands where a parent folder would be needed, so the destination cannot be
    // created by anyone, root included.
    WriteFile(root + "/new/file", "in the way");
    AddFolder("Photos", {10}, root + "/new/file/Photos");
    AddFolder("Music", {5});
    EXPECT_EQ(Run(), SyncResult::SuccessWithFailures);
    // A task that fails does not make the run itself fail, so the plain result is 1 while the
    // detailed one tells of the failure.
    EXPECT_EQ(runResult, 1);
    EXPECT_TRUE(SameTrees("Music"));
    EXPECT_NE(Log().find("Other Failures:   1\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Could not create directory '" + root + "/new/file/Photos' on destination computer. ("),
              std::string::npos)
        << Log();
}

TEST_F(MigrationRun, ASourceThatCannotBeReadIsAFailure) {
    AddFolder("Photos", {10});
    // Only the old PC's listing fails here; the new PC could take the folder, so its absence at
    // the end is due to the unread source.
    oldFs->failList = {u"Photos"};
    EXPECT_EQ(Run(), SyncResult::SuccessWithFailures);
    EXPECT_NE(Log().find("Could not read directory '" + root + "/old/Photos' on source computer. ("),
              std::string::npos)
        << Log();
    EXPECT_FALSE(fs::exists(root + "/new/Photos")) << "nothing is made for a folder that was not read";
}

TEST_F(MigrationRun, CancelledWhileEstimating) {
    AddFolder("Photos", {10});
    // The text appears when the estimate begins, and cancelling from within the callback makes the
    // moment exact without any waiting.
    progress.onText = [&](const std::u16string& text) {
        if (text == u"Determining files to copy...")
            engine->get_MigrationTask()->Cancel();
    };
    EXPECT_EQ(Run(), SyncResult::NotEstimated);
    // A cancel at this stage gives 0, unlike one during the copying, after which the run counts as
    // done with failures.
    EXPECT_EQ(runResult, 0);
    EXPECT_FALSE(fs::exists(root + "/new/Photos"));
    EXPECT_FALSE(fs::exists(root + "/Transfer.log")) << "a run that ends before copying saves no log";
}

TEST_F(MigrationRun, CancelledWhileCopyingFailsTheTasksLeft) {
    // Files above the size that is copied several at a time go one after another, so
    // the cancel lands while A is being copied whatever the machine's speed.
    AddFolder("A", {2u << 20, 2u << 20, 2u << 20, 2u << 20});
    AddFolder("B", {10});
    progress.onPosition = [&](int position) {
        // A position above zero means that some bytes have been copied, so the cancel cannot fall
        // into the estimate.
        if (position > 0)
            engine->get_MigrationTask()->Cancel();
    };
    EXPECT_EQ(Run(), SyncResult::SuccessWithFailures);
    EXPECT_EQ(runResult, 1);
    // A complete copy of A has five entries, namely f0, f2, inner, inner/f1 and inner/f3, so a
    // smaller number proves that something is missing.
    EXPECT_LT(std::distance(fs::recursive_directory_iterator(root + "/new/A"), {}), 5) << "A was not finished";
    EXPECT_FALSE(fs::exists(root + "/new/B")) << "no folder is made for a task after the cancel";
}

TEST_F(MigrationRun, CancelledAsCopyingBeginsCopiesNothing) {
    AddFolder("A", {10});
    progress.onText = [&](const std::u16string& text) {
        // This text comes before the first folder is made, which is why not even an empty A may
        // exist afterwards.
        if (text == u"Copying Files...")
            engine->get_MigrationTask()->Cancel();
    };
    EXPECT_EQ(Run(), SyncResult::SuccessWithFailures);
    EXPECT_FALSE(fs::exists(root + "/new/A"));
}

TEST_F(MigrationRun, ALostPeerEndsTheRunAsConnectionLostWithoutPartialFiles) {
    AddFolder("Photos", {1000, 3u << 20, 1000});
    AddFolder("Zebra", {10, 20});
    // One mebibyte is ample for the two files of 1000 bytes but not for the one of three, so the
    // link breaks in the middle of the large file.
    newFs->loseAfterBytes = 1u << 20;
    EXPECT_EQ(Run(), SyncResult::ConnectionLost);
    EXPECT_EQ(runResult, 0);
    // The transfer log is saved all the same: the loss with the files still to copy (the
    // large one cut off, and the next task's two), and the two small ones the new PC took
    // as failures, since no flush of the lost PC confirmed them.
    const auto report = engine->get_MigrationTask()->get_Report();
    ASSERT_FALSE(report.IsNull());
    // The two small files did arrive, but they count as successes only once a flush has confirmed
    // them, and the lost peer could not answer one.
    EXPECT_EQ(report->SendSuccesses, 0u);
    EXPECT_EQ(report->SendFailures, 2u);
    EXPECT_EQ(report->LogPath.ToUtf8(), root + "/Transfer.log");
    // The three files left are the large one with 3145728 bytes and Zebra's two with 10 and 20,
    // hence the 30 added to the size.
    EXPECT_NE(Log().find("\n\nThe connection with the other computer was lost before the transfer ended, with 3 "
                         "files (" + Platform::CUtil::FormatByteSize((3u << 20) + 30).ToUtf8() +
                         ") still to be copied.\n\nFiles Copied:     0\n\nCopy Failures:    2\n"),
              std::string::npos)
        << Log();
    EXPECT_FALSE(fs::exists(root + "/new/Zebra"));
    // Looks at what the new PC was left with. A file under its real name must have the full size
    // of its original, so a cut-off copy may not be found there.
    for (const auto& entry : fs::recursive_directory_iterator(root + "/new/Photos")) {
        const std::string name = entry.path().filename().string();
        // Folders and names that begin with a dot are passed over, as they are not the user's
        // finished files.
        if (!entry.is_regular_file() || name[0] == '.')
            continue;
        const std::string original = root + "/old/Photos/" + fs::relative(entry.path(), root + "/new/Photos").string();
        EXPECT_EQ(fs::file_size(entry.path()), fs::file_size(original)) << name;
    }
}

// The files still to be copied count those that were to replace an older version on
// the new PC as much as the new ones.
TEST_F(MigrationRun, ALostPeerCountsTheReplacementsStillToBeCopied) {
    environment.Set("XDG_DATA_HOME", root + "/data"); // where a replaced version goes
    // With this rule a newer file from the old PC replaces the one on the new PC, so the three
    // older versions below are all due to be copied over.
    engine->set_ConflictResolution(ConflictResolution::UseNewest);
    AddFolder("Photos", {1000, 3u << 20, 1000});
    AddFolder("Zebra", {10, 20});
    // Older versions of a file copied before the loss, and of the next task's two.
    for (const std::string path : {"/Photos/f2", "/Zebra/f0", "/Zebra/inner/f1"}) {
        WriteFile(root + "/new" + path, "old");
        // Taking a day off the source's own time makes the version older for certain, even where
        // file times are coarse.
        fs::last_write_time(root + "/new" + path, fs::last_write_time(root + "/old" + path) - std::chrono::hours(24));
    }
    newFs->loseAfterBytes = 1u << 20;
    EXPECT_EQ(Run(), SyncResult::ConnectionLost);
    // The figures equal those of the test before: replacing f0 and inner/f1 of Zebra counts like
    // copying them for the first time, and f2 was taken before the loss.
    EXPECT_NE(Log().find("\n\nThe connection with the other computer was lost before the transfer ended, with 3 "
                         "files (" + Platform::CUtil::FormatByteSize((3u << 20) + 30).ToUtf8() +
                         ") still to be copied.\n\nFiles Copied:     0\n\nCopy Failures:    2\n"),
              std::string::npos)
        << Log();
}

TEST_F(MigrationRun, APeerLostBeforeTheCopyingLeavesALogThatSaysNothingWasCopied) {
    AddFolder("Photos", {1000});
    // The peer is gone from the start and not after a number of bytes, so the run ends before the
    // copying phase.
    newFs->lost = true;
    EXPECT_EQ(Run(), SyncResult::ConnectionLost);
    ASSERT_FALSE(engine->get_MigrationTask()->get_Report().IsNull());
    EXPECT_EQ(engine->get_MigrationTask()->get_Report()->SendSuccesses, 0u);
    // The log then speaks of no file copied and does not give a number of files still to be
    // copied.
    EXPECT_NE(Log().find("\n\nThe connection with the other computer was lost before the copying began: no file "
                         "was copied.\n\nFiles Copied:     0\n"),
              std::string::npos)
        << Log();
    EXPECT_FALSE(fs::exists(root + "/new/Photos"));
}

TEST_F(MigrationRun, AShortageNamesTheDriveAndARerunEstimatesOnce) {
    AddFolder("Photos", {1000, 2000});
    // The folder needs 1000 + 2000 = 3000 bytes, so this is one byte short.
    newFs->freeBytes = 2999;
    EXPECT_EQ(Run(), SyncResult::NotEnoughSpace);
    EXPECT_NE(engine->get_MigrationTask()->get_Message().ToUtf8().find("There is not enough disk space"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(root + "/new/Photos"));
    // Exactly the needed amount is enough. A rerun that added its estimate to the one before would
    // ask for 6000 bytes and be refused here.
    newFs->freeBytes = 3000;
    EXPECT_EQ(Run(), SyncResult::Success) << engine->get_MigrationTask()->get_Message().ToUtf8();
    // The shortage text of the first run must not survive into the successful one.
    EXPECT_EQ(engine->get_MigrationTask()->get_Message(), u"");
    EXPECT_TRUE(SameTrees("Photos"));
}

TEST_F(MigrationRun, RefusesToRunWithoutInitialisationConnectionOrDirection) {
    AddFolder("Photos", {10});
    // Each condition is broken alone and put right before the next, so each result has a single
    // cause. The tasks stay the same throughout, and the folder must not exist at the end.
    engine->set_Direction(0);
    EXPECT_EQ(Run(), SyncResult::NotConnected);
    engine->set_Direction(1);
    engine->link->connected = 0;
    EXPECT_EQ(Run(), SyncResult::NotConnected);
    engine->link->connected = 1;
    // The link and the direction are good again at this point, so the different result comes from
    // this flag.
    engine->set_Initialized(0);
    EXPECT_EQ(Run(), SyncResult::NotInitialized);
    EXPECT_FALSE(fs::exists(root + "/new/Photos"));
}

// A ticked task the run cannot start copies nothing, and says so: a line naming the
// folder and why among the other failures, and the run's result tells of errors. The
// other tasks go on.
TEST_F(MigrationRun, ATaskTheRunSetsAsideIsToldAsAFailure) {
    const std::string wholeDrive = "It is the whole drive of that computer, not a folder.";
    const std::string undefined = "That computer does not define this folder.";
    const std::string to = root + "/new/Everything";
    const std::string from = root + "/old/Photos";
    // A case gives the folders of the task that is set aside and the lines the log must list for
    // it, in their order.
    const struct Case {
        const char* what;
        std::vector<std::string> folders; // source, destination; none for a task without pairs
        std::vector<std::string> lines;
    } cases[] = {
        {"the whole drive as source", {"/", to}, {"Could not copy directory '/' from source computer. (" + wholeDrive + ")"}},
        {"the whole drive written otherwise", {"/tmp/..", to},
         {"Could not copy directory '/tmp/..' from source computer. (" + wholeDrive + ")"}},
        {"the whole drive as destination", {from, "/"},
         {"Could not copy into directory '/' on destination computer. (" + wholeDrive + ")"}},
        {"a folder variable the old PC does not define", {"%CSIDL_MYMUSIC%", root + "/new/Music"},
         {"Could not copy directory '%CSIDL_MYMUSIC%' from source computer. (" + undefined + ")"}},
        {"a folder variable neither PC defines", {"%CSIDL_MYMUSIC%", "%CSIDL_MYMUSIC%"},
         {"Could not copy directory '%CSIDL_MYMUSIC%' from source computer. (" + undefined + ")",
          "Could not copy into directory '%CSIDL_MYMUSIC%' on destination computer. (" + undefined + ")"}},
        {"a relative path", {from, "Photos"},
         {"Could not copy into directory 'Photos' on destination computer. (It is not a full path from the top of "
          "that computer's drive.)"}},
        {"no folder at all", {}, {"Could not copy 'Set aside'. (No folder was chosen for it.)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is shared with the engine, so emptying it removes the task of the previous case
        // from the next run.
        tasks->Clear();
        AddFolder("Photos", {10});
        auto task = Base::MakeSmart<CFolderMigrationTask>(u"Folder set aside", u"p", u"Set aside");
        // The case without folders leaves the task with no pair at all, which has to be told in a
        // line of its own.
        if (!c.folders.empty())
            task->get_FolderPairs()->Add(Base::MakeSmart<CMigrationFolderPair>(
                Base::MakeSmart<CMigrationFolder>(Base::String::FromUtf8(c.folders[0])),
                Base::MakeSmart<CMigrationFolder>(Base::String::FromUtf8(c.folders[1]))));
        tasks->Add(task);
        EXPECT_EQ(Run(), SyncResult::SuccessWithFailures);
        EXPECT_EQ(runResult, 1);
        EXPECT_TRUE(SameTrees("Photos")) << "the other task ran";
        EXPECT_EQ(engine->get_MigrationLog()->HasFailures(), 1);
        const std::string log = Log();
        // The count goes by lines and not by tasks: a pair whose two folders are both undefined
        // gives two, the source's first.
        EXPECT_NE(log.find("Other Failures:   " + std::to_string(c.lines.size()) + "\n"), std::string::npos) << log;
        // The heading, its rule of 53 underscores, the empty line and the messages are compared as
        // one block, so the messages must follow the heading directly and in the given order.
        std::string section = "\nOther Failures\n" + std::string(53, '_') + "\n\n";
        for (const std::string& line : c.lines)
            section += line + "\n";
        EXPECT_NE(log.find(section), std::string::npos) << section << "\n" << log;
        EXPECT_FALSE(fs::exists(to)) << "nothing of the whole drive is copied";
        // Had the variable been used as a folder name without being expanded, a folder like this
        // could have been left behind.
        EXPECT_FALSE(fs::exists("/%CSIDL_MYMUSIC%"));
        EXPECT_FALSE(fs::exists(root + "/new/Music"));
    }
}

TEST_F(MigrationRun, AWholeVolumeIsNeverAFolderOfAPair) {
    TestSystem oldPc(oldFs), newPc(newFs);
    // Calls the task's Initialize directly, with the engine as the handler that the task asks, so
    // pairs are tested without running a migration.
    const auto initialize = [&](const std::string& source, const std::string& dest) {
        auto task = CDataFoldersAgent::GetUserAddedFolderMigrationTask(localOld, Base::String::FromUtf8(source),
                                                                       Base::String::FromUtf8(dest));
        return task->Initialize(&oldPc, &newPc, engine.get());
    };
    EXPECT_EQ(initialize(root + "/old/x", "/"), 0);
    EXPECT_EQ(initialize("/", root + "/new/x"), 0);
    // Neither folder has been created, and the pair is accepted nevertheless; the two refusals
    // above are about the root and not about missing folders.
    EXPECT_EQ(initialize(root + "/old/x", root + "/new/x"), 1);
}

// A user's folder on a disk of its own, on either PC, is a folder like any other: only
// the whole drive "/" is not.
TEST_F(MigrationRun, AFolderThatIsAMountPointOfItsOwnIsCopied) {
    AddFolder("Documents", {10, 0, 70000});
    // A mount point exists before anything is copied into it, so the destination is made
    // beforehand.
    fs::create_directories(root + "/new/Documents");
    // Both PCs now list the folder among their drives, so a test that refused each listed root,
    // and not just "/", would set this task aside.
    oldFs->mountPoints = {root + "/old/Documents"};
    newFs->mountPoints = {root + "/new/Documents"};
    EXPECT_EQ(Run(), SyncResult::Success);
    EXPECT_TRUE(SameTrees("Documents"));
    // The empty file is among the three, and the bracket after the number makes sure that 3 is the
    // whole count.
    EXPECT_NE(Log().find("Files Copied:     3 ("), std::string::npos) << Log();
    // Searches for the section heading, which ends its line; a summary line with a colon after the
    // words would not match.
    EXPECT_EQ(Log().find("Other Failures\n"), std::string::npos) << Log();
}

} // namespace
} // namespace MigrationTests
