// A run's clean-up on a machine with hundreds of mounts (a desktop with many snaps, a
// container host): what ended processes left on a volume that is away and on one that
// is mounted is put right alike, and what the run does first is bounded by the volumes
// the records name and the file systems mounted, not by the mounts times the records.
// Each case runs in a process of its own, in a mount namespace of its own.
#include "PrivateMounts.h"
#include "TempFolder.h"
#include "VolumeContents.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/VolumeKeys.h"
#include "platform/VolumeLocator.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/remote/CPeerFileSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLibTests {
namespace {

using namespace ZelvioLib;
namespace fs = std::filesystem;
using Volume = PrivateMounts::Volume;

constexpr int kRecords = 200;

// What one case saw, handed from its process to the test.
struct Seen {
    int failedAt = 0; // the step that failed (0: none)
    std::uint64_t probes[2] = {};     // names of file systems read, in the first run and the second
    std::uint64_t tableReads[2] = {}; // mount table reads, likewise
    bool halfFileGone = false;        // the half file on the mounted volume
    int recordsLeft = 0;
    int saidAway = 0; // lines saying the volume is away
};

// The other PC writes a file under its final name on each of the two volumes; the
// process ends as a killed one does. True when it got that far.
bool PeerLeavesHalfFiles(const std::string& state, const std::vector<std::string>& paths) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
        for (const std::string& path : paths) {
            const HANDLE handle =
                session.CreateFile(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
            DWORD written = 0;
            if (handle == INVALID_HANDLE_VALUE ||
                !session.Run([&](CLocalFileSystem& local) { return local.WriteFile_(handle, "half", 4, &written); }))
                ::_exit(1);
        }
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// kRecords records of ended processes like the one in `records` (each one's own).
bool Multiply(const std::string& records) {
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(records))
        made.push_back(entry.path());
    if (made.size() != 1)
        return false;
    const std::string name = made.front().filename().string();
    const std::string begun = name.substr(name.find('-'));
    for (int i = 1; i < kRecords; ++i)
        fs::copy_file(made.front(), records + "/" + std::to_string(4000000 + i) + begun);
    return true;
}

// In the calling process: two ext4 volumes, the one away once the records were made,
// and `binds` bind mounts of a folder of the one that stays; then two runs' clean-ups.
void Run(const TempFolder& temp, int binds, Seen& seen) {
    PrivateMounts mounts;
    const std::string away = temp.Bytes("away"), here = temp.Bytes("here"), state = temp.Bytes("state");
    const std::string log = temp.Bytes("runs.log");
    fs::create_directories(away);
    fs::create_directories(here);
    if (!mounts.Image(Volume::Ext4, temp.Bytes("away.img"), away) ||
        !mounts.Image(Volume::Ext4, temp.Bytes("here.img"), here))
        return void(seen.failedAt = 1);
    if (!PeerLeavesHalfFiles(state, {away + "/half.bin", here + "/half.bin"}))
        return void(seen.failedAt = 2);
    if (!mounts.Unmount(temp.Bytes("away.img"), away) || !Multiply(CStepRecord::Folder(state)))
        return void(seen.failedAt = 3);
    fs::create_directories(here + "/shared");
    for (int i = 0; i < binds; ++i) {
        const std::string place = temp.Bytes("bound" + std::to_string(i));
        fs::create_directories(place);
        if (!mounts.Bind(here + "/shared", place))
            return void(seen.failedAt = 4);
    }
    Base::CLog::Instance().Close();
    if (!Base::CLog::Instance().Open(Base::String::FromUtf8(log), 0))
        return void(seen.failedAt = 5);
    for (int run = 0; run < 2; ++run) {
        const std::uint64_t probes = Platform::CVolumeKeys::get_Probes();
        const std::uint64_t reads = Platform::CVolumeLocator::get_MountTableReads();
        CAbandonedSteps::RemoveAbandoned(state);
        seen.probes[run] = Platform::CVolumeKeys::get_Probes() - probes;
        seen.tableReads[run] = Platform::CVolumeLocator::get_MountTableReads() - reads;
    }
    Base::CLog::Instance().Close();
    seen.halfFileGone = !fs::exists(here + "/half.bin");
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(CStepRecord::Folder(state)))
        ++seen.recordsLeft;
    seen.saidAway = VolumeContents::LinesWith(VolumeContents::Read(log), "is not mounted now");
}

// Runs a case in a process of its own; what it saw.
Seen Case(int binds) {
    TempFolder temp;
    int pipe[2] = {-1, -1};
    Seen seen;
    if (::pipe(pipe) != 0)
        return seen.failedAt = -1, seen;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        Seen found;
        Run(temp, binds, found);
        const bool told = ::write(pipe[1], &found, sizeof found) == static_cast<ssize_t>(sizeof found);
        ::_exit(told ? 0 : 1);
    }
    ::close(pipe[1]);
    const bool told = ::read(pipe[0], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
    ::close(pipe[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    if (!told || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        seen.failedAt = -2;
    return seen;
}

// 200 records, each naming a volume that is away and one that is mounted, beside 30
// and beside 300 bind mounts: each run puts right what it can (the half file on the
// mounted volume goes; the records stay for the volume that is away, said once). The
// first run reads the names of each file system mounted once, however many mounts and
// records there are, and the mount table once; a second run, nothing having changed,
// reads neither again.
TEST(CleanUpBesideManyMounts, EachFileSystemIsProbedOnceWhateverTheMountsAndRecords) {
    if (::geteuid() != 0) {
        if (PrivateMounts::Required())
            FAIL() << "needs root to mount volume images in a private mount namespace";
        GTEST_SKIP() << "needs root to mount volume images in a private mount namespace";
    }
    const Seen few = Case(30);
    const Seen many = Case(300);
    for (const Seen* seen : {&few, &many}) {
        const char* what = seen == &few ? "30 mounts" : "300 mounts";
        ASSERT_EQ(seen->failedAt, 0) << what;
        EXPECT_TRUE(seen->halfFileGone) << what;
        EXPECT_EQ(seen->recordsLeft, kRecords) << what << ": kept for the volume that is away";
        EXPECT_EQ(seen->saidAway, 1) << what;
        EXPECT_LE(seen->tableReads[0], 1u) << what;
        EXPECT_EQ(seen->probes[1], 0u) << what << ": the second run";
        EXPECT_EQ(seen->tableReads[1], 0u) << what << ": the second run";
    }
    EXPECT_EQ(many.probes[0], few.probes[0]) << "the first run: mounts of the same file systems";
}

} // namespace
} // namespace ZelvioLibTests
