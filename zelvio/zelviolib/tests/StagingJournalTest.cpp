// The clean-up of copies that a process left half-written when it died: which files
// the journal of an ended process lets go, and which it must never touch.
#include "InjectedCalls.h"
#include "TempFolder.h"

#include "platform/LastError.h"
#include "zelviolib/local/records/CFileMover.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/operations/CStagedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

using namespace ZelvioLib;
namespace fs = std::filesystem;

std::string PartName() { return CStagingNames::MakeName(CStagingNames::Kind::Part).ToUtf8(); }

void Write(const std::string& path, const std::string& text = "partial") { std::ofstream(path) << text; }

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class StagingJournal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        state = temp.Bytes("state");
        folder = temp.Bytes("Documents");
        fs::create_directories(CStepRecord::Folder(state));
        fs::create_directories(folder);
    }

    // A journal as an ended process leaves it: begun at `begun`, naming the folders
    // with the copies of this process's mark in them.
    std::string WriteJournal(const std::string& name, long long begun, const std::vector<std::string>& folders,
                             long long birthShift = 0) {
        std::string text = "quolvex-staging 2 " + std::to_string(begun) + "\n";
        for (const std::string& f : folders) {
            struct statx status {};
            EXPECT_EQ(::statx(AT_FDCWD, f.c_str(), 0, STATX_INO | STATX_BTIME, &status), 0) << f;
            const long long birth = (status.stx_mask & STATX_BTIME) != 0
                                        ? status.stx_btime.tv_sec * 1000000000LL + status.stx_btime.tv_nsec
                                        : 0;
            const long long recordedBirth = birth + birthShift;
            text += std::to_string(makedev(status.stx_dev_major, status.stx_dev_minor)) + " " +
                    std::to_string(status.stx_ino) + " " + std::to_string(recordedBirth) + " " +
                    CStagingNames::ProcessMark() + " " + std::to_string(f.size()) + " " + f + "\n";
        }
        const std::string path = CStepRecord::Folder(state) + "/" + name;
        Write(path, text);
        return path;
    }

    TempFolder temp;
    std::string state;
    std::string folder;
};

TEST_F(StagingJournal, AnEndedProcessesCopiesGoAndEverythingElseStays) {
    // Older than the journal: a user's file moved aside under a temporary name.
    const std::string movedAside = folder + "/" + PartName();
    Write(movedAside, "the user's only copy");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long long begun = NowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string abandoned = folder + "/" + PartName();
    const std::string held = folder + "/" + PartName();
    const std::string setAside = folder + "/" + CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8();
    const std::string link = folder + "/" + PartName();
    const std::string aFolder = folder + "/" + PartName();
    // Names like a copy's, but none of the ended process's: a user's own file, and
    // the copy of another process (its mark differs from the journal's).
    const std::string usersOwn = folder + "/.quolvex-0123456789abcdef.part";
    std::string othersMark = PartName();
    othersMark.replace(othersMark.find(CStagingNames::ProcessMark()), 16, "0123456789abcdef");
    Write(usersOwn, "the user's");
    Write(folder + "/" + othersMark, "another process's");
    Write(abandoned);
    Write(held);
    Write(setAside, "a replaced version");
    Write(folder + "/notes.txt", "the user's");
    ASSERT_EQ(::symlink("notes.txt", link.c_str()), 0);
    fs::create_directories(aFolder);
    // Another process still writes this one.
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string journal = WriteJournal("1-1.journal", begun, {folder});

    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 2);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_FALSE(fs::exists(aFolder)) << "a staged folder goes as a copy does";
    for (const std::string& kept :
         {movedAside, held, setAside, folder + "/notes.txt", usersOwn, folder + "/" + othersMark})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(journal)) << "a journal is gone once cleaned";

    // Once its writer has ended, it goes too, whatever its age.
    ::close(holder);
    WriteJournal("2-2.journal", begun, {folder});
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1);
    EXPECT_FALSE(fs::exists(held));
}

TEST_F(StagingJournal, TheJournalOfALiveProcessAndAFolderReplacedSinceAreLeftAlone) {
    const long long begun = NowNs() - 1000000000LL;
    const std::string part = folder + "/" + PartName();
    Write(part);
    const std::string live = WriteJournal("3-3.journal", begun, {folder});
    const int lock = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 0);
    EXPECT_TRUE(fs::exists(part));
    EXPECT_TRUE(fs::exists(live));
    ::close(lock);

    // The recorded folder was renamed beside and another took its name: the copy is
    // removed where the folder is now, and the stranger at the old name stays.
    const std::string stale = WriteJournal("4-4.journal", begun, {folder});
    fs::rename(folder, folder + "-renamed");
    fs::create_directories(folder);
    const std::string other = folder + "/" + PartName();
    Write(other);
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1) << "the name holds another folder now";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_FALSE(fs::exists(folder + "-renamed/" + fs::path(part).filename().string()));

    // Moved into another folder, it is not looked for.
    const std::string moved = temp.Bytes("elsewhere");
    fs::create_directories(moved);
    fs::rename(folder, moved + "/Documents");
    const std::string away = moved + "/Documents/" + fs::path(other).filename().string();
    WriteJournal("4-5.journal", begun, {moved + "/Documents"});
    fs::rename(moved + "/Documents", moved + "/Moved");
    fs::rename(moved + "/Moved", temp.Bytes("Moved"));
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 0);
    EXPECT_TRUE(fs::exists(temp.Bytes("Moved/") + fs::path(other).filename().string())) << away;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(live)) << "its process has ended now";
}

// A folder reached through a link (the journal records the path the copy was made
// under) is cleaned; a folder that merely has the recorded device and inode, made
// again since (the volume gave the new one the same inode number), is not.
TEST_F(StagingJournal, AFolderIsKnownByItsIdentityNotItsPath) {
    const std::string link = temp.Bytes("linked");
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    const std::string part = folder + "/" + PartName();
    Write(part);
    const long long begun = NowNs() - 1000000000LL;
    WriteJournal("6-6.journal", begun, {link}, 1);
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 0) << "another folder born at another time";
    EXPECT_TRUE(fs::exists(part));
    WriteJournal("7-7.journal", begun, {link});
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1);
    EXPECT_FALSE(fs::exists(part));
}

// A copy is held from its creation until it stands at its name: a finished one waiting
// to be put in place is no other process's to clean up.
TEST_F(StagingJournal, ACopyIsHeldUntilItStandsAtItsName) {
    auto local = Base::MakeSmart<CLocalFileSystem>();
    CStagedFile staged(local.get(), Base::String::FromUtf8(folder + "/report.txt"));
    const HANDLE handle = staged.Create(0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const std::string path = staged.get_TempPath().ToUtf8();
    DWORD written = 0;
    ASSERT_TRUE(local->WriteFile_(handle, "complete", 8, &written));
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "held while it is written";
    ASSERT_TRUE(local->CloseFile(handle));
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "held while it waits for its place";

    // Another process's clean-up of a dead journal naming this folder and mark.
    WriteJournal("5-5.journal", NowNs() - 1000000000LL, {folder});
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 0);
    ASSERT_TRUE(fs::exists(path));

    EXPECT_EQ(staged.Commit(0, false), 0u);
    std::ifstream placed(folder + "/report.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(placed), std::istreambuf_iterator<char>()), "complete");
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "free once in place";
    ::close(other);
}

// What the files of a folder hold, sorted.
std::vector<std::string> Contents(const std::string& folder) {
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path());
        contents.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::sort(contents.begin(), contents.end());
    return contents;
}

// A copy is held from the instant it exists: another process's clean-up that runs at
// the copy's first lock (a dead journal names its folder and mark) finds nothing to
// take, and a copy someone else holds at that instant is not written as ours.
TEST_F(StagingJournal, ACopyIsHeldFromTheInstantItExists) {
    auto local = Base::MakeSmart<CLocalFileSystem>();
    {
        bool cleaned = false;
        int removed = -1;
        InjectedCalls::FlockGuard stop([&](int fd, int) {
            if (!cleaned && InjectedCalls::PathOf(fd).rfind(folder + "/", 0) == 0) {
                cleaned = true;
                WriteJournal("8-8.journal", NowNs() - 1000000000LL, {folder});
                removed = CAbandonedSteps::RemoveAbandoned(state);
            }
            return 0;
        });
        CStagedFile staged(local.get(), Base::String::FromUtf8(folder + "/report.txt"));
        const HANDLE handle = staged.Create(0);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(cleaned);
        EXPECT_EQ(removed, 0) << "the copy was taken before it was held";
        const std::string path = staged.get_TempPath().ToUtf8();
        const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0) << "the copy stands at its name";
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "held";
        ::close(other);
        local->CloseFile(handle);
        EXPECT_EQ(staged.Commit(0, false), 0u);
    }
    {
        // Someone else holds the file at the instant the copy is to be held.
        InjectedCalls::FlockGuard refuse([&](int fd, int) {
            return InjectedCalls::PathOf(fd).rfind(folder + "/", 0) == 0 ? EWOULDBLOCK : 0;
        });
        CStagedFile staged(local.get(), Base::String::FromUtf8(folder + "/other.txt"));
        const HANDLE handle = staged.Create(0);
        EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << "a copy that cannot be held is not ours to write";
        if (handle != INVALID_HANDLE_VALUE)
            local->CloseFile(handle);
        EXPECT_EQ(local->GetLastError(), ERROR_SHARING_VIOLATION);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string> {"report.txt"}));
}

// An ended process's copy that someone writes to between its judgment and its removal
// (at the hold the judgment takes) is no longer what was judged: it goes to the Trash,
// never deleted.
TEST_F(StagingJournal, ACopyChangedWhileJudgedGoesToTheTrash) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long long begun = NowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string copy = folder + "/" + PartName();
    Write(copy, "half");
    WriteJournal("9-9.journal", begun, {folder});
    const std::string data = temp.Bytes("data");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    int removed = -1;
    {
        bool written = false;
        InjectedCalls::FlockGuard writeAtTheHold([&](int fd, int) {
            if (!written && InjectedCalls::PathOf(fd) == copy) {
                written = true;
                std::ofstream(copy, std::ios::app) << " and the rest";
            }
            return 0;
        });
        removed = CAbandonedSteps::RemoveAbandoned(state);
        EXPECT_TRUE(written) << "the judgment took no hold on the copy";
    }
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(fs::exists(copy));
    ASSERT_TRUE(fs::exists(data + "/Trash/files"));
    EXPECT_EQ(Contents(data + "/Trash/files"), (std::vector<std::string> {"half and the rest"}));
}

// A copy the record names by its identity is the ended process's by the record alone,
// also where the volume keeps birth times and also when written to since its recorded
// write (its own last writes, cut short, went unrecorded): both are deleted, and no Trash
// of the user's gets a temporary file the user never made.
TEST_F(StagingJournal, ACopyItsRecordNamesIsDeletedWhateverItsLastWriteLeft) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long long begun = NowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string unchanged = folder + "/" + PartName();
    const std::string changed = folder + "/" + PartName();
    Write(unchanged, "half");
    Write(changed, "half");
    const std::string journal = WriteJournal("10-10.journal", begun, {folder});
    for (const std::string& copy : {unchanged, changed}) {
        struct statx status {};
        ASSERT_EQ(::statx(AT_FDCWD, copy.c_str(), 0, STATX_INO | STATX_CTIME, &status), 0);
        std::ofstream(journal, std::ios::app)
            << "c " << makedev(status.stx_dev_major, status.stx_dev_minor) << " " << status.stx_ino << " "
            << status.stx_ctime.tv_sec * 1000000000LL + status.stx_ctime.tv_nsec << "\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(changed, std::ios::app) << " and the rest";
    const std::string data = temp.Bytes("data");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const int removed = CAbandonedSteps::RemoveAbandoned(state);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(removed, 2);
    EXPECT_FALSE(fs::exists(unchanged));
    EXPECT_FALSE(fs::exists(changed));
    EXPECT_FALSE(fs::exists(data + "/Trash/files"));
}

// A live process's journal and record of unfinished files (their locks held) are
// never read nor set aside, whatever they hold: too large, or no text of ours.
TEST_F(StagingJournal, ALiveProcessesRecordsAreNeitherObeyedNorSetAside) {
    const std::string journals = CStepRecord::Folder(state);
    const std::string part = folder + "/" + PartName();
    Write(part);
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
    };
    const auto grown = [&](const std::string& header) {
        return [&, header](const std::string& path) {
            WriteJournal(fs::path(path).filename().string(), NowNs() - 1000000000LL, {folder});
            if (header != "quolvex-staging")
                Write(path, header);
            ASSERT_EQ(::truncate(path.c_str(), CRemovalPolicy::kMaxJournalBytes + 4096), 0);
        };
    };
    const Case cases[] = {
        {"10-10.journal", grown("quolvex-staging")},
        {"11-11.journal", [](const std::string& path) { Write(path, "no journal text\n"); }},
        {"12-12.unfinished", grown("quolvex-unfinished 1 0123456789abcdef 0\n")},
        {"13-13.unfinished", [](const std::string& path) { Write(path, "garbage"); }},
    };
    for (const Case& c : cases) {
        const std::string path = journals + "/" + c.name;
        c.make(path);
        const int lock = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 0) << c.name;
        EXPECT_TRUE(fs::exists(path)) << c.name;
        EXPECT_FALSE(fs::exists(path + ".set-aside")) << c.name;
        EXPECT_TRUE(fs::exists(part)) << c.name;
        ::close(lock);
        ::unlink(path.c_str());
        ::unlink((path + ".set-aside").c_str());
    }
    // A record being made or rewritten: held, it is a live process's; nobody's, a
    // dead one's leftover.
    const std::string making = journals + "/14-14.journal.new";
    const std::string left = journals + "/15-15.journal.new";
    Write(making, "quolvex-staging 2 0\n");
    Write(left, "quolvex-staging 2 0\n");
    const int lock = ::open(making.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    CAbandonedSteps::RemoveAbandoned(state);
    EXPECT_TRUE(fs::exists(making));
    EXPECT_FALSE(fs::exists(left));
    ::close(lock);
}

// A file system that dies (as by kill -9) when asked to delete or replace one path.
class DiesAtDeletion : public CLocalFileSystem {
public:
    explicit DiesAtDeletion(std::string path) : path_(std::move(path)) {}
    BOOL DeleteFile_(const char16_t* path) override {
        if (Base::String(path).ToUtf8() == path_)
            ::_exit(0);
        return CLocalFileSystem::DeleteFile_(path);
    }
    BOOL ReplaceFile(const char16_t* from, const char16_t* dest) override {
        if (Base::String(dest).ToUtf8() == path_)
            ::_exit(0);
        return CLocalFileSystem::ReplaceFile(from, dest);
    }

private:
    std::string path_;
};

// The folders a test shares with the process it lets die: that process is this test
// program started afresh (no journal of its own yet), which finds the test's folder in
// the environment.
class StagingJournalOfADeadProcess : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* given = std::getenv("ZELVIO_DEAD_PROCESS_ROOT")) {
            root = given;
        } else {
            temp.emplace();
            root = temp->Path();
            ::setenv("ZELVIO_DEAD_PROCESS_ROOT", root.c_str(), 1);
        }
        ASSERT_FALSE(root.empty());
        state = root + "/state";
        folder = root + "/Documents";
    }
    void TearDown() override { ::unsetenv("ZELVIO_DEAD_PROCESS_ROOT"); }

    std::optional<TempFolder> temp; // the test's own process owns the folder
    std::string root;
    std::string state;
    std::string folder;
};

// A process killed while a replacing move waits between its renames: the user's file,
// set aside beside its destination, survives the clean-up of the next start; the copy
// the process left half-written does not.
TEST_F(StagingJournalOfADeadProcess, AMoveCutShortKeepsTheUsersFile) {
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            fs::create_directories(folder);
            auto local = Base::MakeSmart<DiesAtDeletion>(folder + "/b.txt");
            CStagedFile copy(local.get(), Base::String::FromUtf8(folder + "/copied.txt"));
            const HANDLE handle = copy.Create(0);
            DWORD written = 0;
            local->WriteFile_(handle, "half", 4, &written);
            local->CloseFile(handle);
            Write(folder + "/a.txt", "the user's only copy");
            Write(folder + "/b.txt", "replaced");
            CStagedFile::Move(local.get(), Base::String::FromUtf8(folder + "/a.txt"),
                              Base::String::FromUtf8(folder + "/b.txt"), true);
            ::_exit(1);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1) << "the half copy";
    EXPECT_EQ(Contents(folder), (std::vector<std::string> {"replaced", "the user's only copy"}));
}

// A folder staged to replace a file (filled, then renamed into place) that its process
// left when it died goes at the next start, whole, and nothing outside it: links inside
// are removed, never followed. A folder under such a name that the dead process did not
// make stays: a user's (no mark), and one of a live process.
TEST_F(StagingJournalOfADeadProcess, AStagedFolderGoesWholeAndNothingOutsideIt) {
    const std::string outside = root + "/outside";
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            fs::create_directories(outside);
            Write(outside + "/keep.txt", "outside the staged folder");
            fs::create_directories(folder);
            auto local = Base::MakeSmart<CLocalFileSystem>();
            const std::string staged = folder + "/" + PartName();
            if (!local->CreateFolder(Base::String::FromUtf8(staged).c_str()))
                ::_exit(2);
            fs::create_directories(staged + "/inner/deeper");
            for (int i = 0; i < 50; ++i)
                Write(staged + "/inner/file" + std::to_string(i), "copied");
            Write(staged + "/inner/deeper/last", "copied");
            fs::create_symlink(outside + "/keep.txt", staged + "/inner/link-to-file");
            fs::create_directory_symlink(outside, staged + "/link-to-folder");
            ::chmod((staged + "/inner/deeper").c_str(), 0500);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(fs::exists(outside + "/keep.txt"));
    const std::string usersOwn = folder + "/.quolvex-0123456789abcdef.part";
    const std::string livesOwn = folder + "/" + PartName();
    fs::create_directories(usersOwn + "/a");
    fs::create_directories(livesOwn + "/a");
    std::vector<std::string> before;
    for (const auto& entry : fs::directory_iterator(folder))
        before.push_back(entry.path().filename().string());
    ASSERT_EQ(before.size(), 3u);

    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1) << "the dead process's folder";
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(folder))
        after.push_back(entry.path().filename().string());
    std::sort(after.begin(), after.end());
    std::vector<std::string> kept {fs::path(usersOwn).filename().string(), fs::path(livesOwn).filename().string()};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(after, kept);
    EXPECT_TRUE(fs::exists(usersOwn + "/a"));
    EXPECT_TRUE(fs::exists(livesOwn + "/a"));
    std::ifstream file(outside + "/keep.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
              "outside the staged folder");
    EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state))) << "the journal is gone once cleaned";
}

// A move between volumes records the folder it judged, not what its path names when the
// copy begins: the user renamed the destination folder just after it was judged and
// made another under its name. What the move left in the folder it judged (its process
// ended) goes at the next start; the folder now at the path is not the recorded one.
TEST_F(StagingJournalOfADeadProcess, AMoveRecordsTheFolderItJudged) {
    const std::string leftover = CStagingNames::MoveTemplate().substr(0, CStagingNames::MoveTemplate().size() - 6);
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            fs::create_directories(folder + "/dest");
            Write(folder + "/source.txt", "moved");
            const int judged = ::open((folder + "/dest").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            fs::rename(folder + "/dest", folder + "/dest-renamed");
            fs::create_directories(folder + "/dest");
            if (CFileMover::MoveAcrossVolumes(AT_FDCWD, folder + "/source.txt", judged, "moved.txt",
                                              folder + "/dest") != 0)
                ::_exit(2);
            // What a move cut short by the end of its process leaves: its temporary file
            // in the folder it judged.
            Write(folder + "/dest-renamed/" + leftover + "abcdef", "half");
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The mark is the dead process's: its own is in the journal, not this one's.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder + "/dest-renamed"))
        left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 2u);

    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1);
    left.clear();
    for (const auto& entry : fs::directory_iterator(folder + "/dest-renamed"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string> {"moved.txt"}));
    EXPECT_TRUE(fs::is_empty(folder + "/dest"));
}

// A worker still staging copies while the process exits (main returns, exit runs the
// destructors of statics): nothing it uses is gone, and the process ends cleanly; the
// copy it had open is the next start's to remove.
TEST_F(StagingJournalOfADeadProcess, AWorkerStagingWhileTheProcessExitsEndsCleanly) {
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            fs::create_directories(folder);
            static std::atomic<int> staged {0};
            std::thread([folder = folder] {
                auto local = Base::MakeSmart<CLocalFileSystem>();
                // Each round in a folder of its own: the journal records a new one.
                for (int round = 0;; ++round) {
                    const std::string into = folder + "/" + std::to_string(round % 64);
                    ::mkdir(into.c_str(), 0755);
                    CStagedFile copy(local.get(), Base::String::FromUtf8(into + "/copied.txt"));
                    const HANDLE handle = copy.Create(0);
                    DWORD written = 0;
                    local->WriteFile_(handle, "half", 4, &written);
                    local->CloseFile(handle);
                    ++staged;
                }
            }).detach();
            for (int wait = 0; staged < 200 && wait < 600000; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::exit(staged >= 200 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // The journal the exit left lets the next start go through it.
    EXPECT_LE(CAbandonedSteps::RemoveAbandoned(state), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(CStepRecord::Folder(state)), fs::directory_iterator()),
              0);
}

// A long-lived process that stages copies in more folders than any bound allows, in
// batches that end with their flush, keeps its journal small: a folder's record lapses
// once its copies stand at their names, and a copy's once its flush confirmed it. Killed
// then, the copy it was still writing goes at the next start.
TEST_F(StagingJournalOfADeadProcess, AJournalStaysBoundedAndIsStillObeyedAfterAKill) {
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            auto local = Base::MakeSmart<CLocalFileSystem>();
            const std::string deep = folder + "/a folder with a rather long name to make each record longer";
            for (int round = 0; round < 1500; ++round) {
                const std::string into = deep + "/" + std::to_string(round);
                fs::create_directories(into);
                CStagedFile copy(local.get(), Base::String::FromUtf8(into + "/copied.txt"));
                const HANDLE handle = copy.Create(0);
                DWORD written = 0;
                local->WriteFile_(handle, "whole", 5, &written);
                local->CloseFile(handle);
                if (copy.Commit(0, false) != 0)
                    ::_exit(2);
                if (round % 100 == 99 && !local->FlushWrites(IFileSystem::Unconfirmed::TakenBack))
                    ::_exit(4);
            }
            CStagedFile half(local.get(), Base::String::FromUtf8(folder + "/half.txt"));
            const HANDLE handle = half.Create(0);
            DWORD written = 0;
            local->WriteFile_(handle, "half", 4, &written);
            std::uintmax_t size = 0;
            for (const auto& entry : fs::directory_iterator(CStepRecord::Folder(state)))
                if (entry.path().extension() == ".record")
                    size += entry.file_size();
            ::_exit(size > 0 && size <= 128 * 1024 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string> {"a folder with a rather long name to make each record longer"}));
    EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state)));
}

// On a volume that keeps no birth times, the copies a killed process left are still
// found by the identity recorded when each was made: each is deleted, unchanged since its
// last recorded write or not. A file under a name of the same mark that the process never
// made stays.
TEST_F(StagingJournalOfADeadProcess, WithoutBirthTimesAKilledCopyGoesByItsRecordedIdentity) {
    InjectedCalls::NoBirthTimes noBirthTimes(root.c_str());
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            fs::create_directories(folder);
            auto local = Base::MakeSmart<CLocalFileSystem>();
            bool made = true;
            for (const char* name : {"/unchanged.txt", "/changed.txt"}) {
                // Left as the kill leaves it: never committed nor discarded.
                auto* copy = new CStagedFile(local.get(), Base::String::FromUtf8(folder + name));
                const HANDLE handle = copy->Create(0);
                DWORD written = 0;
                // Written in steps more than a change-time tick apart.
                for (int step = 0; step < 3; ++step) {
                    local->WriteFile_(handle, "half", 4, &written);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                made = made && handle != INVALID_HANDLE_VALUE;
            }
            ::_exit(made ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(folder))
        made.push_back(entry.path().filename().string());
    ASSERT_EQ(made.size(), 2u);
    std::sort(made.begin(), made.end());
    // One of them written to after the process ended.
    std::ofstream(folder + "/" + made.back(), std::ios::app) << " and more";
    // Another name of the dead process's mark, for a file it never made.
    std::string strangersName = made.front();
    const std::size_t hex = strangersName.rfind(".part") - 1;
    strangersName[hex] = strangersName[hex] == '0' ? '1' : '0';
    const std::string stranger = folder + "/" + strangersName;
    ASSERT_FALSE(fs::exists(stranger));
    Write(stranger, "not the dead process's");
    const std::string data = root + "/data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const int removed = CAbandonedSteps::RemoveAbandoned(state);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(removed, 2);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().string());
    EXPECT_EQ(left, (std::vector<std::string> {stranger}));
    EXPECT_FALSE(fs::exists(data + "/Trash/files"));
}

// Where the volume makes no unnamed files, a copy has its name from the instant it is
// made: a process that ends right then, before it holds the copy, has already recorded
// the copy's folder, and the next start removes the empty file it left (deleted where
// the volume's birth times prove it the process's, else moved to the Trash). The same
// for a folder made under a staging name, ended before it was recorded itself.
enum class MadeUnderItsName { Copy, StagedFolder };
struct EndedAsMadeCase {
    const char* what;
    MadeUnderItsName made;
    bool birthTimes;
    std::ptrdiff_t trashed;
};

class AnEntryMadeUnderItsName : public StagingJournalOfADeadProcess,
                                public ::testing::WithParamInterface<EndedAsMadeCase> {};

TEST_P(AnEntryMadeUnderItsName, IsRecordedBeforeItAppears) {
    const EndedAsMadeCase& c = GetParam();
    InjectedCalls::NoUnnamedFiles noUnnamedFiles;
    std::optional<InjectedCalls::NoBirthTimes> noBirthTimes;
    if (!c.birthTimes)
        noBirthTimes.emplace(root.c_str());
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            fs::create_directories(folder);
            auto local = Base::MakeSmart<CLocalFileSystem>();
            // Ended the instant the entry exists under its name, before it is held (a
            // copy) or recorded itself (a folder).
            InjectedCalls::FlockGuard endAtTheHold([&](int fd, int) {
                if (InjectedCalls::PathOf(fd).rfind(folder + "/", 0) == 0)
                    ::_exit(0);
                return 0;
            });
            const std::string staged = PartName();
            InjectedCalls::OpenGuard endAtTheRecord([&](int, const char* path, int flags) {
                if ((flags & O_PATH) != 0 && path == staged)
                    ::_exit(0);
                return 0;
            });
            if (c.made == MadeUnderItsName::Copy) {
                CStagedFile copy(local.get(), Base::String::FromUtf8(folder + "/report.txt"));
                copy.Create(0);
            } else {
                local->CreateFolder(Base::String::FromUtf8(folder + "/" + staged).c_str());
            }
            ::_exit(2);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing was made";
    const std::string data = root + "/data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const int removed = CAbandonedSteps::RemoveAbandoned(state);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(fs::is_empty(folder));
    const std::string trash = data + "/Trash/files";
    EXPECT_EQ(fs::exists(trash) ? std::distance(fs::directory_iterator(trash), fs::directory_iterator()) : 0,
              c.trashed);
}

INSTANTIATE_TEST_SUITE_P(
    StagingJournalOfADeadProcess, AnEntryMadeUnderItsName,
    ::testing::Values(EndedAsMadeCase {"ACopyWithBirthTimes", MadeUnderItsName::Copy, true, 0},
                      EndedAsMadeCase {"ACopyWithoutBirthTimes", MadeUnderItsName::Copy, false, 1},
                      EndedAsMadeCase {"AStagedFolderWithBirthTimes", MadeUnderItsName::StagedFolder, true, 0}),
    [](const ::testing::TestParamInfo<EndedAsMadeCase>& info) { return std::string(info.param.what); });

// Whatever lies in the journal folder, a start goes on: what is no journal of this
// program's is logged and set aside, unread past a fixed bound; a good journal beside
// it is still obeyed.
TEST_F(StagingJournal, ABadJournalNeverStopsTheCleanUp) {
    const std::string journals = CStepRecord::Folder(state);
    const std::string header = "quolvex-staging 2 0\n";
    const std::string record = "1 2 3 " + CStagingNames::ProcessMark() + " ";
    struct Case {
        const char* what;
        std::function<bool(const std::string& path)> make; // false: cannot be arranged here
    };
    const auto text = [](std::string contents) {
        return [contents](const std::string& path) { return Write(path, contents), true; };
    };
    const Case cases[] = {
        {"length -1", text(header + record + "-1 /x\n")},
        {"length 2^64-1", text(header + record + "18446744073709551615 /x\n")},
        {"length 10^12", text(header + record + "1000000000000 /x\n")},
        {"length 3*10^9", text(header + record + "3000000000 /x\n")},
        {"a number too large", text(header + "99999999999999999999999 2 3 x 2 /x\n")},
        {"no header", text("something else\n")},
        {"a sparse 1 GiB file",
         [](const std::string& path) {
             Write(path, "quolvex-staging 2 0\n");
             return ::truncate(path.c_str(), 1LL << 30) == 0;
         }},
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"a link", [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; }},
        {"another user's",
         [](const std::string& path) {
             Write(path, "quolvex-staging 2 0\n");
             return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        const std::string bad = journals + "/bad.journal";
        if (!c.make(bad)) {
            ::unlink(bad.c_str());
            continue;
        }
        const std::string part = folder + "/" + PartName();
        Write(part);
        WriteJournal("good.journal", NowNs() - 1000000000LL, {folder});
        // A start that hung here would meet the test's time-out.
        EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1) << c.what;
        EXPECT_FALSE(fs::exists(part)) << c.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(bad))) << c.what << ": set aside";
        EXPECT_TRUE(fs::exists(fs::symlink_status(bad + ".set-aside"))) << c.what;
        ::unlink((bad + ".set-aside").c_str());
    }
}

} // namespace
} // namespace ZelvioLibTests
