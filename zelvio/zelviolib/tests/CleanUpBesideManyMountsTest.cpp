// A run's clean-up on a machine with hundreds of mounts (a desktop with many snaps, a
// container host): what ended processes left on a volume that is away and on one that
// is mounted is put right alike, and what the run does first is bounded by the volumes
// the records name and the file systems mounted, not by the mounts times the records.
// Records that wait for a volume wait for it by its name, and are obeyed once it is
// back, whenever in a run it comes; searches for renamed folders and listings of the
// folders records name are bounded per run, never at the cost of taking an entry as
// done. Each case that mounts runs in a process of its own, in a mount namespace of
// its own.
#include "InjectedCalls.h"
#include "PrivateMounts.h"
#include "TempFolder.h"
#include "VolumeContents.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/VolumeKeys.h"
#include "platform/VolumeLocator.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CRecordedFolder.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CUnfinishedFiles.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/remote/CPeerFileSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <thread>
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

// `count` records of ended processes like the one in `records` (each one's own).
bool Multiply(const std::string& records, int count = kRecords) {
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(records))
        made.push_back(entry.path());
    if (made.size() != 1)
        return false;
    const std::string name = made.front().filename().string();
    const std::string begun = name.substr(name.find('-'));
    for (int i = 1; i < count; ++i)
        fs::copy_file(made.front(), records + "/" + std::to_string(4000000 + i) + begun);
    return true;
}

int RecordsIn(const std::string& state) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(CStepRecord::Folder(state)))
        ++count;
    return count;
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
    seen.recordsLeft = RecordsIn(state);
    seen.saidAway = VolumeContents::LinesWith(VolumeContents::Read(log), "is not mounted now");
}

// How the kernel names mounts: lastingly (Linux 6.8 on), or not (Debian 12's).
enum class Kernel { Lasting, OlderThan68 };

// Runs a case in a process of its own; what it saw.
Seen Case(int binds, Kernel kernel) {
    TempFolder temp;
    int pipe[2] = {-1, -1};
    Seen seen;
    if (::pipe(pipe) != 0)
        return seen.failedAt = -1, seen;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        std::optional<InjectedCalls::NoLastingMountNumbers> older;
        if (kernel == Kernel::OlderThan68)
            older.emplace();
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
// and beside 300 bind mounts, on a kernel that names mounts lastingly and on one that
// does not: each run puts right what it can (the half file on the mounted volume goes;
// the records stay for the volume that is away, said once). The first run reads the
// names of each file system mounted once, however many mounts and records there are,
// and the mount table once; a second run, nothing having changed, reads neither again.
TEST(CleanUpBesideManyMounts, EachFileSystemIsProbedOnceWhateverTheMountsAndRecords) {
    if (::geteuid() != 0) {
        if (PrivateMounts::Required())
            FAIL() << "needs root to mount volume images in a private mount namespace";
        GTEST_SKIP() << "needs root to mount volume images in a private mount namespace";
    }
    for (const Kernel kernel : {Kernel::Lasting, Kernel::OlderThan68}) {
        SCOPED_TRACE(kernel == Kernel::Lasting ? "lasting mount numbers" : "no lasting mount numbers");
        const Seen few = Case(30, kernel);
        const Seen many = Case(300, kernel);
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
}

// Runs work in a process of its own, where it makes its mounts in a mount namespace of
// its own; its exit code (0 when it held, else the step that failed), -1 when it did
// not end by itself.
int InOwnProcess(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string UuidOf(const std::string& image) {
    std::string text;
    if (FILE* pipe = ::popen(("blkid -p -o value -s UUID '" + image + "'").c_str(), "r")) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text = buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class RecordedVolumeReturns : public ::testing::TestWithParam<Kernel> {
protected:
    // In a test's own process: statx as the case's kernel answers it.
    static std::unique_ptr<InjectedCalls::NoLastingMountNumbers> AsTheKernel() {
        return GetParam() == Kernel::OlderThan68 ? std::make_unique<InjectedCalls::NoLastingMountNumbers>() : nullptr;
    }

    void SetUp() override {
        if (::geteuid() != 0) {
            if (PrivateMounts::Required())
                FAIL() << "needs root to mount volume images in a private mount namespace";
            GTEST_SKIP() << "needs root to mount volume images in a private mount namespace";
        }
        fs::create_directories(stick);
    }

    TempFolder temp;
    const std::string image = temp.Bytes("stick.img"), stick = temp.Bytes("stick"), state = temp.Bytes("state");
};

// A record waits for its volume by the volume's name (its file system's UUID), in one
// process run after run: neither another volume that comes in its place through the
// same loop device (the volume given another UUID) nor runs with nothing changed
// touch the half file it names; once the volume is back under its own name, the next
// run puts it right. Each step has its own exit code, so that a failure says which.
TEST_P(RecordedVolumeReturns, ARecordWaitsForItsVolumeByItsNameNotForWhatComesInItsPlace) {
    const int result = InOwnProcess([&] {
        const auto kernel = AsTheKernel();
        PrivateMounts mounts;
        const std::string half = stick + "/half.bin";
        if (!mounts.Image(Volume::Ext4, image, stick) || !PeerLeavesHalfFiles(state, {half}))
            return 10;
        const std::string uuid = UuidOf(image);
        if (uuid.empty() || !mounts.Unmount(image, stick))
            return 11;
        for (int run = 0; run < 2; ++run)
            CAbandonedSteps::RemoveAbandoned(state);
        if (RecordsIn(state) != 1)
            return 12;
        // Given another UUID as a user does it, checked first (tune2fs asks for that),
        // and mounted again.
        const auto mountAs = [&](const std::string& named) {
            const std::string img = "'" + image + "'";
            return std::system(("{ e2fsck -fy " + img + "; tune2fs -U " + named + " " + img + "; } >/dev/null 2>&1")
                                   .c_str()) == 0 &&
                   (UuidOf(image) == uuid) == (named == uuid) &&
                   mounts.MountAgain(Volume::Ext4, image, stick, PrivateMounts::Device::AsItComes);
        };
        if (!mountAs("random"))
            return 13;
        CAbandonedSteps::RemoveAbandoned(state);
        if (!fs::exists(half) || RecordsIn(state) != 1)
            return 14;
        if (!mounts.Unmount(image, stick) || !mountAs(uuid))
            return 15;
        CAbandonedSteps::RemoveAbandoned(state);
        return fs::exists(half) || RecordsIn(state) != 0 ? 16 : 0;
    });
    EXPECT_EQ(result, 0);
}

// The volume comes back while a run goes through 20 records that wait for it: the
// records after its return are obeyed in that run, and the next run obeys those that
// were judged before it, although nothing was mounted or unmounted between the two runs.
TEST_P(RecordedVolumeReturns, AVolumeBackDuringARunIsPutRightByTheNextRunAtTheLatest) {
    constexpr int kWaiting = 20;
    const int result = InOwnProcess([&] {
        const auto kernel = AsTheKernel();
        PrivateMounts mounts;
        const std::string half = stick + "/half.bin";
        if (!mounts.Image(Volume::Ext4, image, stick) || !PeerLeavesHalfFiles(state, {half}))
            return 10;
        if (!mounts.Unmount(image, stick) || !Multiply(CStepRecord::Folder(state), kWaiting))
            return 11;
        const std::string records = CStepRecord::Folder(state) + "/";
        int held = 0;
        bool back = false;
        {
            InjectedCalls::FlockGuard returnsAtTheThird([&](int fd, int) {
                if (InjectedCalls::PathOf(fd).rfind(records, 0) == 0 && ++held == 3)
                    back = mounts.MountAgain(Volume::Ext4, image, stick, PrivateMounts::Device::AsItComes);
                return 0;
            });
            CAbandonedSteps::RemoveAbandoned(state);
        }
        if (!back)
            return 12;
        const int left = RecordsIn(state);
        if (left == 0 || left >= kWaiting)
            return 13;
        CAbandonedSteps::RemoveAbandoned(state);
        return fs::exists(half) || RecordsIn(state) != 0 ? 14 : 0;
    });
    EXPECT_EQ(result, 0);
}

// The device number of the volume at `stick`, as records write it.
std::string DeviceOf(const std::string& stick) {
    struct stat volume {};
    return ::stat(stick.c_str(), &volume) == 0 ? std::to_string(volume.st_dev) : "0";
}

// The record of an ended process whose step lies on the volume `key` at `stick`,
// mounted again since (numbers confirm nothing), in the state folder's records: its
// header (mark) and volume, then `lines`.
void WriteRecord(const std::string& state, const std::string& stick, const std::string& key, int process,
                 const std::string& mark, const std::string& lines) {
    const std::string folder = CStepRecord::Folder(state);
    fs::create_directories(folder);
    std::ofstream(folder + "/" + std::to_string(process) + "-" + std::to_string(process) + ".record")
        << "quolvex-record 1 " << mark << " " << process << "\n"
        << "v " << DeviceOf(stick) << " 0 0  " << CStepRecord::PathText(key) << " " << CStepRecord::PathText(stick)
        << " 1 /\n"
        << lines;
}

// `count` folders of 4,096 files in `parent`.
void FullFolders(const std::string& parent, int count) {
    for (int folder = 0; folder < count; ++folder) {
        const std::string beside = parent + "/full" + std::to_string(folder);
        fs::create_directories(beside);
        for (int file = 0; file < 4096; ++file)
            ::close(::open((beside + "/" + std::to_string(file)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    }
}

// Records whose folders of copies must be searched for by what they hold (an exFAT
// volume, known again by its UUID, numbers its entries anew at each mount: numbers
// confirm nothing), and are renamed or gone, beside folders of 4,096 files: each search reads at most its bound, and a
// run's searches together at most theirs. A record whose search ran out before it
// ended is kept, said once, never taken as done: beside few entries, the searches a
// run could not make wait for the next run; beside more than one search reads, every
// search runs out, and the records wait until there are fewer.
TEST_P(RecordedVolumeReturns, ARunsSearchesForRenamedFoldersAreBoundedInAll) {
    struct Case {
        const char* what;
        int fullFolders;
        bool searchesEnd; // each search ends within its own bound
    };
    const Case cases[] = {{"7 full folders beside", 7, true}, {"16 full folders beside", 16, false}};
    const int records = static_cast<int>(CRecordedFolder::kMaxSearchedPerPass / CRecordedFolder::kMaxSearched) + 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = InOwnProcess([&] {
            const auto kernel = AsTheKernel();
            PrivateMounts mounts;
            if (!mounts.Image(Volume::Exfat, image, stick))
                return 10;
            const std::string key = "uuid:" + UuidOf(image);
            FullFolders(stick + "/parent", c.fullFolders);
            for (int i = 1; i <= records; ++i) {
                char mark[17] = {};
                std::snprintf(mark, sizeof mark, "%016d", i);
                WriteRecord(state, stick, key, i, mark,
                            "d " + DeviceOf(stick) + " " + std::to_string(1000 + i) + " 0 " + mark + " " +
                                CStepRecord::PathText(stick + "/parent/docs" + std::to_string(i)) + "\n");
            }
            const std::string log = temp.Bytes("runs.log");
            Base::CLog::Instance().Close();
            if (!Base::CLog::Instance().Open(Base::String::FromUtf8(log), 0))
                return 11;
            CAbandonedSteps::RemoveAbandoned(state);
            const int waiting = RecordsIn(state);
            if (c.searchesEnd ? waiting == 0 || waiting == records : waiting != records)
                return 12;
            CAbandonedSteps::RemoveAbandoned(state);
            if (RecordsIn(state) != (c.searchesEnd ? 0 : records))
                return 13;
            if (VolumeContents::LinesWith(VolumeContents::Read(log), "Stopped looking for the folder of") != waiting)
                return 14;
            fs::remove_all(stick + "/parent");
            CAbandonedSteps::RemoveAbandoned(state);
            Base::CLog::Instance().Close();
            return RecordsIn(state) != 0 ? 15 : 0;
        });
        EXPECT_EQ(result, 0);
    }
}

// The other PC's half file lies in a folder renamed while its volume (known by its
// place alone) was away, beside more entries than one search reads: the search cannot
// tell where the folder went, so the entry is kept, said once, and the half file stays
// where it is; once there are fewer entries beside it, the next run finds the folder
// and moves the half file to the Trash.
TEST_P(RecordedVolumeReturns, AHalfFileInAFolderRenamedBesideManyEntriesWaitsUntilItIsFound) {
    const int result = InOwnProcess([&] {
        const auto kernel = AsTheKernel();
        PrivateMounts mounts;
        if (!mounts.Tmpfs(stick, "512m"))
            return 10;
        const std::string parent = stick + "/parent", renamed = parent + "/docs (renamed)";
        fs::create_directories(renamed);
        std::ofstream(renamed + "/half.bin") << "half";
        const std::string mark = "0000000000000042";
        if (::setxattr((renamed + "/half.bin").c_str(), CUnfinishedFiles::kMarkAttribute, mark.data(), mark.size(),
                       0) != 0)
            return 11;
        const std::string device = DeviceOf(stick);
        WriteRecord(state, stick, "mount:" + stick, 4000001, mark,
                    "u " + device + " 1 0 " + device + " 2 0 " + CStepRecord::PathText(parent + "/docs/half.bin") +
                        "\n");
        // Listed before the renamed folder (a tmpfs lists its newest entries first).
        for (std::size_t file = 0; file <= CRecordedFolder::kMaxSearched; ++file)
            ::close(::open((parent + "/" + std::to_string(file)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        const std::string log = temp.Bytes("runs.log");
        Base::CLog::Instance().Close();
        if (!Base::CLog::Instance().Open(Base::String::FromUtf8(log), 0))
            return 12;
        for (int run = 0; run < 2; ++run)
            CAbandonedSteps::RemoveAbandoned(state);
        if (!fs::exists(renamed + "/half.bin") || RecordsIn(state) != 1)
            return 13;
        if (VolumeContents::LinesWith(VolumeContents::Read(log), "Stopped looking for the folder of") != 1)
            return 14;
        for (std::size_t file = 0; file <= CRecordedFolder::kMaxSearched; ++file)
            fs::remove(parent + "/" + std::to_string(file));
        CAbandonedSteps::RemoveAbandoned(state);
        Base::CLog::Instance().Close();
        return fs::exists(renamed + "/half.bin") || RecordsIn(state) != 0 ? 15 : 0;
    });
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, RecordedVolumeReturns, ::testing::Values(Kernel::Lasting, Kernel::OlderThan68),
                         [](const ::testing::TestParamInfo<Kernel>& info) {
                             return std::string(info.param == Kernel::Lasting ? "LastingMountNumbers"
                                                                              : "NoLastingMountNumbers");
                         });

// Ended processes each left a copy cut short in one folder that also holds 2,000 files
// of the user's: one run, which lists the folder once for all their records, removes
// every copy and ends every record; the user's files stay.
TEST(ManyRecordsNamingOneFolder, EveryEndedProcesssCopyGoesInOneRun) {
    TempFolder temp;
    const std::string folder = temp.Bytes("Documents"), state = temp.Bytes("state");
    fs::create_directories(folder);
    for (int i = 0; i < 2000; ++i)
        std::ofstream(folder + "/" + std::to_string(i) + ".txt") << i;
    constexpr int kProcesses = 4;
    for (int i = 0; i < kProcesses; ++i) {
        const std::string copy = folder + "/report" + std::to_string(i) + ".txt";
        EXPECT_EQ(InOwnProcess([&] {
                      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
                      // On a thread of its own: the forked thread draws the names the test's
                      // thread would draw next (its generator, once seeded, is copied into
                      // every child), the same in each process.
                      std::thread([&] {
                          auto local = Base::MakeSmart<CLocalFileSystem>();
                          CStagedFile staged(local.get(), Base::String::FromUtf8(copy));
                          const HANDLE handle = staged.Create(0);
                          DWORD written = 0;
                          // Ended as a killed process ends, the copy open.
                          ::_exit(handle != INVALID_HANDLE_VALUE && local->WriteFile_(handle, "half", 4, &written) ? 0
                                                                                                                    : 1);
                      }).join();
                      return 1;
                  }),
                  0);
    }
    ASSERT_EQ(RecordsIn(state), kProcesses);
    ASSERT_EQ(VolumeContents::Names(folder).size(), 2000u + kProcesses);
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), kProcesses);
    EXPECT_EQ(VolumeContents::Names(folder).size(), 2000u);
    EXPECT_EQ(RecordsIn(state), 0);
}

} // namespace
} // namespace ZelvioLibTests
