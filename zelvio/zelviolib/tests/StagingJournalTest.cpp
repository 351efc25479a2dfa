// The clean-up of copies that a process left half-written when it died: which files
// the journal of an ended process lets go, and which it must never touch.
#include "TempFolder.h"

#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CStagingJournal.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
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
        fs::create_directories(CStagingJournal::JournalFolder(state));
        fs::create_directories(folder);
    }

    // A journal as an ended process leaves it: begun at `begun`, naming the folders.
    std::string WriteJournal(const std::string& name, long long begun, const std::vector<std::string>& folders) {
        std::string text = "quolvex-staging 1 " + std::to_string(begun) + "\n";
        for (const std::string& f : folders) {
            struct stat status {};
            EXPECT_EQ(::stat(f.c_str(), &status), 0) << f;
            text += std::to_string(status.st_dev) + " " + std::to_string(status.st_ino) + " " +
                    std::to_string(f.size()) + " " + f + "\n";
        }
        const std::string path = CStagingJournal::JournalFolder(state) + "/" + name;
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

    EXPECT_EQ(CStagingJournal::RemoveAbandoned(state), 1);
    EXPECT_FALSE(fs::exists(abandoned));
    for (const std::string& kept : {movedAside, held, setAside, folder + "/notes.txt", aFolder})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(journal)) << "a journal is gone once cleaned";

    // Once its writer has ended, it goes too, whatever its age.
    ::close(holder);
    WriteJournal("2-2.journal", begun, {folder});
    EXPECT_EQ(CStagingJournal::RemoveAbandoned(state), 1);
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
    EXPECT_EQ(CStagingJournal::RemoveAbandoned(state), 0);
    EXPECT_TRUE(fs::exists(part));
    EXPECT_TRUE(fs::exists(live));
    ::close(lock);

    // The recorded folder was renamed away and another took its name.
    const std::string stale = WriteJournal("4-4.journal", begun, {folder});
    fs::rename(folder, folder + "-renamed");
    fs::create_directories(folder);
    const std::string other = folder + "/" + PartName();
    Write(other);
    EXPECT_EQ(CStagingJournal::RemoveAbandoned(state), 0) << "the name holds another folder now";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(folder + "-renamed/" + fs::path(part).filename().string()));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(live)) << "its process has ended now";
}

TEST_F(StagingJournal, ACopyStagedByThisProcessIsHeldUntilItsHandleCloses) {
    auto local = Base::MakeSmart<CLocalFileSystem>();
    const std::string path = folder + "/" + PartName();
    const HANDLE handle = local->CreateFile_(Base::String::FromUtf8(path), GENERIC_WRITE, 0, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "held while it is written";
    local->CloseFile(handle);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "free once closed";
    ::close(other);
}

} // namespace
} // namespace ZelvioLibTests
