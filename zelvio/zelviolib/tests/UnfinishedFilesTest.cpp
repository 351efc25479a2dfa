// The record of files being written under their final names: what a process that
// ended while writing leaves is removed by the next start, and the record stays small
// however many files a process finishes.
#include "InjectedCalls.h"
#include "TempFolder.h"

#include "platform/LastError.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CUnfinishedFiles.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/remote/CPeerFileSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

using namespace ZelvioLib;
namespace fs = std::filesystem;

// Makes the file at path, writes part of it and begins it as unfinished; its
// descriptor, or -1 when any of that failed.
int Begin(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    CLocalFileSystem::FileIdentity identity;
    bool regular = false;
    bool begun = false;
    if (fd < 0 || ::write(fd, "half", 4) != 4 ||
        CLocalFileSystem::ReadIdentity(fd, "", AT_EMPTY_PATH, identity, regular) != 0 ||
        CUnfinishedFiles::Instance().Begin(fd, path, identity, begun) != 0 || !begun)
        return -1;
    return fd;
}

// The peer's open of a new file under its final name, with its first bytes written;
// the handle, or INVALID_HANDLE_VALUE with the session's error.
HANDLE PeerWrites(CPeerFileSession& session, const std::string& path) {
    const HANDLE handle =
        session.CreateFile(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
    DWORD written = 0;
    if (handle != INVALID_HANDLE_VALUE)
        session.Run([&](CLocalFileSystem& local) { return local.WriteFile_(handle, "half", 4, &written); });
    return handle;
}

void Finish(int fd) {
    CLocalFileSystem::FileIdentity identity;
    bool regular = false;
    CLocalFileSystem::ReadIdentity(fd, "", AT_EMPTY_PATH, identity, regular);
    CUnfinishedFiles::Instance().Finish(fd, identity);
    ::close(fd);
}

// Runs body in a child process with the state folder given, which ends without
// cleaning up, as a killed one does; the child's exit code (0 when body held).
int InEndedProcess(const std::string& state, bool (*body)(const std::string&), const std::string& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::_exit(body(folder) ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UnfinishedFiles, AnEndedProcessesUnfinishedFileGoesAfterThousandsFinished) {
    TempFolder temp;
    const std::string state = temp.Bytes("state");
    const std::string folder = temp.Bytes("files");
    fs::create_directories(folder);
    const auto body = [](const std::string& f) {
        const int unfinished = Begin(f + "/unfinished.bin");
        if (unfinished < 0)
            return false;
        // Enough finished files for the record to be rewritten several times.
        for (int i = 0; i < 3000; ++i) {
            const int fd = Begin(f + "/done-" + std::to_string(i));
            if (fd < 0)
                return false;
            Finish(fd);
        }
        return true;
    };
    ASSERT_EQ(InEndedProcess(state, body, folder), 0);
    ASSERT_TRUE(fs::exists(folder + "/unfinished.bin"));
    std::uintmax_t recorded = 0;
    for (const auto& entry : fs::directory_iterator(CStepRecord::Folder(state)))
        recorded += entry.file_size();
    EXPECT_LT(recorded, 80u * 1024) << "the finished files' lines were dropped";

    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1);
    EXPECT_FALSE(fs::exists(folder + "/unfinished.bin"));
    EXPECT_TRUE(fs::exists(folder + "/done-0"));
    EXPECT_TRUE(fs::exists(folder + "/done-2999"));
    EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state)));
}

// A file changed after its process ended (the user appended a line in place) is no
// longer what the process wrote: it goes to the Trash, recorded under its path, and
// only an unchanged one is deleted for good.
TEST(UnfinishedFiles, AFileChangedSinceItsLastWriteGoesToTheTrash) {
    TempFolder temp;
    const std::string state = temp.Bytes("state");
    const std::string folder = temp.Bytes("files");
    const std::string dataHome = temp.Bytes("data");
    fs::create_directories(folder);
    const char* oldDataHome = std::getenv("XDG_DATA_HOME");
    const std::string savedDataHome = oldDataHome != nullptr ? oldDataHome : "";
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const auto body = [](const std::string& f) {
        const int changed = Begin(f + "/changed.txt");
        const int unchanged = Begin(f + "/unchanged.txt");
        return changed >= 0 && unchanged >= 0;
    };
    ASSERT_EQ(InEndedProcess(state, body, folder), 0);
    std::ofstream(folder + "/changed.txt", std::ios::app) << " and a line the user added\n";

    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 2);
    EXPECT_FALSE(fs::exists(folder + "/changed.txt"));
    EXPECT_FALSE(fs::exists(folder + "/unchanged.txt"));
    std::ifstream trashed(dataHome + "/Trash/files/changed.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(trashed), std::istreambuf_iterator<char>()),
              "half and a line the user added\n");
    EXPECT_FALSE(fs::exists(dataHome + "/Trash/files/unchanged.txt")) << "deleted for good";
    if (oldDataHome != nullptr)
        ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// A record that is not one this program wrote is set aside, and nothing it names is
// touched. One with a line that cannot be read (a write cut short by a full volume, the
// next one appended) is set aside too, obeyed only where the unreadable line cannot
// change what it says: an entry after it may lie on a volume that line named, and an
// unfinished file before it may have been finished there, so such a file goes only on
// its mark, never on its change time alone (a volume without attributes keeps it).
TEST(UnfinishedFiles, ARecordIsObeyedOnlyWhereAnUnreadableLineChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(std::string& text)> spoil;
        bool noAttributes;
        bool removed;
    };
    const auto cutAfterHeader = [](std::string& text) {
        text.insert(text.find('\n') + 1, "v 1 2");
        text += "garbage\n";
    };
    const auto cutAtTheEnd = [](std::string& text) { text += "w 1 2garbage\n"; };
    const Case cases[] = {
        {"another header", [](std::string& text) { text.replace(0, 7, "xxxxxxx"); }, false, false},
        {"a line cut before the file's", cutAfterHeader, false, false},
        {"a line cut after the file's, the file marked", cutAtTheEnd, false, true},
        {"a line cut after the file's, no marks on its volume", cutAtTheEnd, true, false},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        const std::string state = temp.Bytes("state");
        const std::string folder = temp.Bytes("files");
        fs::create_directories(folder);
        std::optional<InjectedCalls::NoAttributes> noAttributes;
        if (c.noAttributes)
            noAttributes.emplace(folder.c_str());
        const auto body = [](const std::string& f) { return Begin(f + "/unfinished.bin") >= 0; };
        ASSERT_EQ(InEndedProcess(state, body, folder), 0) << c.what;
        std::string record;
        for (const auto& entry : fs::directory_iterator(CStepRecord::Folder(state)))
            record = entry.path();
        std::ifstream in(record);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        c.spoil(text);
        std::ofstream(record, std::ios::trunc) << text;

        EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), c.removed ? 1 : 0) << c.what;
        EXPECT_EQ(fs::exists(folder + "/unfinished.bin"), !c.removed) << c.what;
        EXPECT_TRUE(fs::exists(record + ".set-aside")) << c.what;
    }
}

// A file the peer writes under its final name that cannot be recorded (the state
// volume full) is not written at all: the open fails with the record's error, and what
// it made goes again.
TEST(UnfinishedFiles, AFileThatCannotBeRecordedIsNotWritten) {
    TempFolder temp;
    const std::string state = temp.Bytes("state");
    const std::string folder = temp.Bytes("files");
    fs::create_directories(folder);
    ::setenv("ZELVIO_TEST_STATE", state.c_str(), 1);
    const auto body = [](const std::string& f) {
        const std::string stateFolder = std::getenv("ZELVIO_TEST_STATE");
        const InjectedCalls::WriteGuard full([&](int fd) {
            const std::string written = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
            return written.rfind(stateFolder + "/", 0) == 0 ? ENOSPC : 0;
        });
        CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
        return PeerWrites(session, f + "/incoming.bin") == INVALID_HANDLE_VALUE &&
               session.get_LastError() == ERROR_DISK_FULL;
    };
    EXPECT_EQ(InEndedProcess(state, body, folder), 0) << "the open was not refused with the record's error";
    ::unsetenv("ZELVIO_TEST_STATE");
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing is left under the name";
}

// On a volume without user attributes (vfat, exFAT) no mark can be set: the file is
// recorded all the same, and the next start knows it by its identity and the change
// time its last write left. A half-written file goes; one the user changed since is
// not provably the program's, and stays as it is.
TEST(UnfinishedFiles, WithoutAttributesAKilledWriteGoesByItsLastRecordedChange) {
    TempFolder temp;
    const std::string state = temp.Bytes("state");
    const std::string folder = temp.Bytes("files");
    const std::string dataHome = temp.Bytes("data");
    fs::create_directories(folder);
    const InjectedCalls::NoAttributes noAttributes(folder.c_str());
    const auto body = [](const std::string& f) {
        CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
        return PeerWrites(session, f + "/half.bin") != INVALID_HANDLE_VALUE &&
               PeerWrites(session, f + "/changed.bin") != INVALID_HANDLE_VALUE;
    };
    ASSERT_EQ(InEndedProcess(state, body, folder), 0);
    std::ofstream(folder + "/changed.bin", std::ios::app) << " and the user's line";
    const char* oldDataHome = std::getenv("XDG_DATA_HOME");
    const std::string savedDataHome = oldDataHome != nullptr ? oldDataHome : "";
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1);
    if (oldDataHome != nullptr)
        ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(fs::exists(folder + "/half.bin"));
    std::ifstream changed(folder + "/changed.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(changed), std::istreambuf_iterator<char>()),
              "half and the user's line");
    EXPECT_FALSE(fs::exists(dataHome + "/Trash")) << "nothing trashed";
}

} // namespace
} // namespace ZelvioLibTests
