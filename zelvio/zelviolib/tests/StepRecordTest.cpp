// One record of every step a process has in flight: a process that ends with a version
// set aside, a copy half written and a file of the peer's unfinished leaves one record,
// and the next start puts each right, also when the user renamed the folder meanwhile
// and on a volume that keeps no birth times.
#include "InjectedCalls.h"
#include "LocalFixture.h"

#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CUnfinishedFiles.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/operations/CStagedFile.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

namespace fs = std::filesystem;
using namespace ZelvioLib;

class StepRecord : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        state = temp.Bytes("state");
        folder = temp.Bytes("Documents");
        fs::create_directories(folder);
    }

    // In a child process that ends as a killed one does: sets kept.txt aside, leaves a
    // copy of copied.txt half written and begins incoming.bin as the peer's unfinished
    // file. Its exit code, 0 when every step was taken.
    int EndWithEveryKindOfStep() {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            Write(folder + "/kept.txt", "the user's version");
            CLocalFileSystem local;
            const std::string aside = folder + "/" + CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8();
            if (!local.RenameFile(Base::String::FromUtf8(folder + "/kept.txt"), Base::String::FromUtf8(aside)))
                ::_exit(2);
            // Left as the end leaves it: never committed nor discarded.
            auto* copy = new CStagedFile(&local, Base::String::FromUtf8(folder + "/copied.txt"));
            const HANDLE handle = copy->Create(0);
            DWORD written = 0;
            if (handle == INVALID_HANDLE_VALUE || !local.WriteFile_(handle, "half", 4, &written))
                ::_exit(3);
            const std::string incoming = folder + "/incoming.bin";
            const int fd = ::open(incoming.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            CLocalFileSystem::FileIdentity identity;
            bool regular = false;
            if (fd < 0 || ::write(fd, "half", 4) != 4 ||
                CLocalFileSystem::ReadIdentity(fd, "", AT_EMPTY_PATH, identity, regular) != 0 ||
                !CUnfinishedFiles::Instance().Begin(fd, incoming, identity))
                ::_exit(4);
            ::_exit(0);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> Names(const std::string& path) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string state;
    std::string folder;
};

TEST_F(StepRecord, AnEndedProcessLeavesOneRecordAndTheNextStartPutsEveryStepRight) {
    struct Case {
        const char* what;
        bool renameFolder;
        bool noBirthTimes;
    };
    const Case cases[] = {
        {"as it was", false, false},
        {"the folder renamed", true, false},
        {"no birth times", false, true},
        {"no birth times, the folder renamed", true, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::remove_all(state);
        fs::create_directories(folder);
        std::optional<InjectedCalls::NoBirthTimes> noBirthTimes;
        if (c.noBirthTimes)
            noBirthTimes.emplace(temp.Path().c_str());
        ASSERT_EQ(EndWithEveryKindOfStep(), 0) << c.what;
        const std::vector<std::string> records = Names(CStepRecord::Folder(state));
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_TRUE(records.front().ends_with(".record")) << c.what;
        std::string now = folder;
        if (c.renameFolder) {
            now = folder + " (renamed)";
            fs::rename(folder, now);
        }

        EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 2) << c.what << ": the copy and the unfinished file";
        EXPECT_EQ(Names(now), std::vector<std::string> {"kept.txt"}) << c.what;
        EXPECT_EQ(Read(now + "/kept.txt"), "the user's version") << c.what;
        EXPECT_TRUE(!fs::exists(dataHome.Bytes("Trash/files")) || fs::is_empty(dataHome.Bytes("Trash/files")))
            << c.what << ": deleted for good, unchanged since written";
        EXPECT_TRUE(Names(CStepRecord::Folder(state)).empty()) << c.what;
        fs::remove_all(now);
    }
}

// A step whose record cannot be written is not taken: with the state volume full, a
// staged copy or a staged folder is not made (the caller hears that the disk is full),
// so that no kill can leave one behind.
TEST_F(StepRecord, ACopyOrAFolderThatCannotBeRecordedIsNotMade) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        InjectedCalls::WriteGuard full([](int fd) {
            const std::string path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
            return path.find("/state/") != std::string::npos ? ENOSPC : 0;
        });
        CLocalFileSystem local;
        CStagedFile copy(&local, Base::String::FromUtf8(folder + "/report.txt"));
        if (copy.Create(0) != INVALID_HANDLE_VALUE || local.GetLastError() != ERROR_DISK_FULL)
            ::_exit(2);
        const std::string staged = folder + "/" + CStagingNames::MakeName(CStagingNames::Kind::Part).ToUtf8();
        if (local.CreateFolder(Base::String::FromUtf8(staged).c_str()) || local.GetLastError() != ERROR_DISK_FULL)
            ::_exit(3);
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Names(folder).empty());
}

} // namespace
} // namespace ZelvioLibTests
