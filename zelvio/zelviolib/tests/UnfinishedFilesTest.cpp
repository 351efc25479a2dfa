// The record of files being written under their final names: what a process that
// ended while writing leaves is removed by the next start, and the record stays small
// however many files a process finishes.
#include "EndedProcess.h"
#include "InjectedCalls.h"
#include "StopsAtStep.h"
#include "TempFolder.h"
#include "VolumeContents.h"

#include "platform/LastError.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/CVolumeClocks.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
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
#include <sstream>
#include <string>
#include <sys/stat.h>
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
    return ExitOfEndedProcess(state, [&] { return body(folder) ? 0 : 1; });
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

// The Trash of the user's home, in a folder of the test's own while it lives.
class OwnDataHome {
public:
    explicit OwnDataHome(const std::string& data) {
        const char* old = std::getenv("XDG_DATA_HOME");
        had_ = old != nullptr;
        saved_ = had_ ? old : "";
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ~OwnDataHome() {
        if (had_)
            ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

private:
    bool had_ = false;
    std::string saved_;
};

long long Nanoseconds(const struct statx_timestamp& time) {
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

// Where a volume keeps no attributes, a file is the ended process's when its change time
// lies between the one it was recorded with when it was made (less a unit) and its last
// recorded write (plus a unit): a stick pulled out mid-write leaves the entry with any
// time the driver had written out, the one it was made with included. A time past the
// last write by a unit is a later save's; one before the making, a file put there
// since (copied with its times). A record that kept no time of the making still counts
// from the last write.
TEST(UnfinishedFiles, WithoutAttributesAFileIsTheProcesssFromItsMakingToItsLastRecordedWrite) {
    TempFolder temp;
    const std::string path = temp.Bytes("big.bin");
    std::ofstream(path) << "";
    const InjectedCalls::NoAttributes noAttributes(temp.Path().c_str());
    struct statx status {};
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_CTIME, &status), 0);
    const long long changed = Nanoseconds(status.stx_ctime);
    constexpr long long unit = 2000000000LL, second = 1000000000LL;
    struct Case {
        const char* what;
        long long made;      // recorded, less the file's change time; kNone for a record without it
        long long lastWrite; // the same of the last recorded write
        bool claimed;
    };
    constexpr long long kNone = 1LL << 62;
    const Case cases[] = {
        {"changed before the making less a unit", unit + 1, 5 * second, false},
        {"changed at the making less a unit", unit, 5 * second, true},
        {"left with the time it was made with, writes recorded later", 0, 3 * second, true},
        {"between the making and the last write", -3 * second, 3 * second, true},
        {"at the last write", -3 * second, 0, true},
        {"a unit past the last write", -5 * second, -unit, false},
        {"long after the last write (a later save)", -60 * second, -30 * second, false},
        {"no time of the making, within a unit of the last write", kNone, second, true},
        {"no time of the making, before the last write less a unit", kNone, 3 * second, false},
    };
    for (const Case& c : cases) {
        CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.IsValid());
        int unreadable = -1;
        const long long made = c.made == kNone ? 0 : changed + c.made;
        EXPECT_EQ(CRemovalPolicy::IsUnconfirmedUnfinished(fd.get(), "mark", changed + c.lastWrite, made, unit,
                                                          unreadable),
                  c.claimed)
            << c.what;
        EXPECT_EQ(unreadable, 0) << c.what;
    }
}

// A file an ended process announced it would make and did not record: only an empty
// regular file made no earlier than the announcement (less its volume's unit), and not
// later than making it takes, is that process's; one with contents, one made before,
// or one made long after is someone else's.
TEST(UnfinishedFiles, AnAnnouncedFileIsTheProcesssOnlyWhenEmptyAndMadeJustAfterTheAnnouncement) {
    TempFolder temp;
    const std::string empty = temp.Bytes("empty.bin"), written = temp.Bytes("written.bin");
    std::ofstream(empty) << "";
    std::ofstream(written) << "the user's";
    struct Case {
        const char* what;
        const std::string& path;
        int units;                // of the volume: the announcement is this many units after the making
        long long announcedAfter; // and this much more (ns)
        bool claimed;
    };
    constexpr long long window = CRemovalPolicy::kMakingWindow;
    const Case cases[] = {
        {"empty, announced before it was made", empty, 1, -1000000000LL, true},
        {"empty, announced a unit after it was made", empty, 1, 0, true},
        {"empty, announced more than a unit after it was made", empty, 1, 1, false},
        {"written, announced before it was made", written, 1, -1000000000LL, false},
        {"empty, made as long after the announcement as making may take", empty, -1, 1 - window, true},
        {"empty, made later than making takes (someone's save)", empty, -1, -window, false},
    };
    for (const Case& c : cases) {
        CUniqueFd fd(::open(c.path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.IsValid());
        struct statx status {};
        ASSERT_EQ(::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BTIME | STATX_CTIME, &status), 0);
        const long long made =
            Nanoseconds((status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime);
        const long long announced = made + c.units * CVolumeClocks::UnitOf(fd.get(), made) + c.announcedAfter;
        int unreadable = -1;
        EXPECT_EQ(CRemovalPolicy::IsAbandonedAnnounced(fd.get(), announced, unreadable), c.claimed) << c.what;
        EXPECT_EQ(unreadable, 0) << c.what;
    }
}

// Moves the announcement in the record at recordPath by `by` ns.
void MoveAnnouncement(const std::string& recordPath, long long by) {
    std::ifstream in(recordPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), moved;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("a ", 0) == 0) {
            // "a <device> <inode> <birth> <when> <path>"
            std::size_t at = 0;
            for (int field = 0; field < 4; ++field)
                at = line.find(' ', at) + 1;
            const std::size_t end = line.find(' ', at);
            line.replace(at, end - at, std::to_string(std::stoll(line.substr(at, end - at)) + by));
        }
        moved += line + "\n";
    }
    std::ofstream(recordPath, std::ios::trunc) << moved;
}

// A process that ends between making the other PC's file under its final name and
// recording it (killed there) leaves the file empty at its name, named only by its
// announcement: the next start moves it to the Trash and says so, unless it is no longer
// that file (written since, or older than the announcement); where the name holds
// nothing, the entry just ends. No record stays behind.
TEST(UnfinishedFiles, AProcessEndedBetweenMakingAFileAndRecordingItLeavesNothingAtItsName) {
    struct Case {
        const char* what;
        std::function<void(const std::string& file, const std::string& record)> meanwhile;
        bool removed;
    };
    const Case cases[] = {
        {"left as it was made", [](const std::string&, const std::string&) {}, true},
        {"written since", [](const std::string& file, const std::string&) { std::ofstream(file) << "the user's"; },
         false},
        {"removed since", [](const std::string& file, const std::string&) { ::unlink(file.c_str()); }, false},
        {"made before the announcement",
         [](const std::string&, const std::string& record) { MoveAnnouncement(record, 60000000000LL); }, false},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        const std::string state = temp.Bytes("state");
        const std::string folder = temp.Bytes("files");
        fs::create_directories(folder);
        const OwnDataHome data(temp.Bytes("data"));
        const auto body = [](const std::string& f) {
            CPeerFileSession session(Base::MakeSmart<StopsAtStep>(StopsAtStep::Step::Made, 0, true));
            PeerWrites(session, f + "/incoming.bin");
            return false; // the step ends the process first
        };
        ASSERT_EQ(InEndedProcess(state, body, folder), 0) << c.what << ": never reached the step";
        const std::string file = folder + "/incoming.bin";
        ASSERT_TRUE(fs::exists(file) && fs::is_empty(file)) << c.what;
        std::string record;
        for (const auto& entry : fs::directory_iterator(CStepRecord::Folder(state)))
            record = entry.path();
        c.meanwhile(file, record);
        const bool there = fs::exists(file);

        const std::string log = VolumeContents::LogOfStarts(state, temp.Bytes("starts.log"), 1);
        EXPECT_EQ(fs::exists(file), there && !c.removed) << c.what << "\n" << log;
        EXPECT_EQ(VolumeContents::LinesWith(log, "Moved the empty file " + file + " to the Trash"), c.removed ? 1 : 0)
            << c.what << "\n" << log;
        EXPECT_EQ(fs::exists(temp.Bytes("data/Trash/files/incoming.bin")), c.removed) << c.what;
        EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state))) << c.what << ": the entry was kept\n" << log;
    }
}

// An open whose volume fails it just after it made the file (the device pulled out:
// ENOTCONN) tells the other PC that the device is gone; the file it made stays
// announced, and the next start takes it.
TEST(UnfinishedFiles, AnOpenFailedJustAfterItMadeTheFileLeavesItForTheNextStart) {
    TempFolder temp;
    const std::string state = temp.Bytes("state");
    const std::string folder = temp.Bytes("files");
    fs::create_directories(folder);
    const OwnDataHome data(temp.Bytes("data"));
    const auto body = [](const std::string& f) {
        CPeerFileSession session(Base::MakeSmart<StopsAtStep>(StopsAtStep::Step::Made, ENOTCONN, true));
        return PeerWrites(session, f + "/incoming.bin") == INVALID_HANDLE_VALUE &&
               session.get_LastError() == ERROR_DEVICE_NOT_CONNECTED;
    };
    ASSERT_EQ(InEndedProcess(state, body, folder), 0) << "the other PC was not told the device is gone";
    ASSERT_TRUE(fs::exists(folder + "/incoming.bin"));
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state)));
}

} // namespace
} // namespace ZelvioLibTests
