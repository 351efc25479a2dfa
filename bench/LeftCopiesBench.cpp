// Lookups and listings beside copies left to take back: 865 copies that this process's
// batches put on a volume (an ext4 image on a loop device) which then turned read-only,
// so that their flushes failed and their take-back was refused (the copies stay left,
// tried again by the program), beside 20 files of the user's in the same folder, in a
// mount namespace of the benchmark's own. Needs root.
//
//   LookupsOfLeftCopies  20 lookups of left copies (FileExists and GetFileInfo in turn),
//                        each answered "not there"
//   LookupsOfOtherNames  20 lookups of the user's files in the same folder
//   ListingOfTheFolder   GetFiles of the folder: the user's 20 files, no copy
//
// Counters: `lines`, the lines the log got per iteration (the take-back's refusals said
// again), and `left`, the copies still left at the end. Every benchmark runs for longer
// than the take-back's pause (CUnconfirmedCopies::kRetryPause), so that the retries due
// within it are in the time. The files live in $QUOLVEX_BENCH_DIR, else $TMPDIR, else
// /tmp.
#include "BenchFolders.h"
#include "base/CLog.h"
#include "base/List.h"
#include "base/String.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/records/CUnconfirmedCopies.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/operations/CStagedFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ZelvioLib;

constexpr int kCopies = 865;
// Batches of copies, each within what one volume holds between two flushes.
constexpr int kBatches = 5;
constexpr int kLookups = 20;

// Copies `content` to dest as a batch does: a staged copy put in place.
bool CopyTo(CLocalFileSystem& local, const std::string& dest, const std::string& content) {
    CStagedFile copy(&local, Base::String::FromUtf8(dest));
    const HANDLE handle = copy.Create(0);
    DWORD written = 0;
    return handle != INVALID_HANDLE_VALUE &&
           local.WriteFile_(handle, content.data(), static_cast<DWORD>(content.size()), &written) &&
           local.CloseFile(handle) && copy.Commit(0, false) == 0;
}

std::size_t LinesOf(const std::string& path) {
    std::ifstream file(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line);)
        ++lines;
    return lines;
}

// The mount namespace, the volume, its copies left and the user's files, made once for
// the whole run; everything goes with the process (its namespace) and its folder at exit.
class Workspace {
public:
    static Workspace& Get() {
        static Workspace workspace;
        return workspace;
    }

    const std::string& Error() const { return error_; }
    const std::string& Folder() const { return folder_; }
    std::string Copy(int i) const { return folder_ + "/copy" + std::to_string(i); }
    std::string Users(int i) const { return folder_ + "/users" + std::to_string(i); }
    std::size_t LogLines() const { return LinesOf(log_); }

    ~Workspace() {
        Base::CLog::Instance().Close();
        std::error_code ignored;
        if (!root_.empty()) {
            ::umount2((root_ / "volume").c_str(), MNT_DETACH);
            fs::remove_all(root_, ignored);
        }
    }

private:
    Workspace() {
        error_ = BenchFolders::EnterOwnMountNamespace("a mount namespace of its own and the volume image");
        if (!error_.empty())
            return;
        root_ = BenchFolders::MakeRoot("quolvex-left-copies-bench");
        if (root_.empty() || !Make())
            error_ = error_.empty() ? "cannot make the volume" : error_;
    }

    bool Make() {
        const std::string image = (root_ / "volume.img").string(), volume = (root_ / "volume").string();
        fs::create_directories(volume);
        fs::create_directories(root_ / "state");
        fs::create_directories(root_ / "data");
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        const std::string mount = "truncate -s 64M '" + image + "' && mkfs.ext4 -q -F '" + image +
                                  "' && loop=$(losetup -f --show '" + image + "') && { mount \"$loop\" '" + volume +
                                  "'; made=$?; losetup -d \"$loop\"; [ $made = 0 ]; } >/dev/null 2>&1";
        if (std::system(mount.c_str()) != 0)
            return error_ = "cannot mount an ext4 image", false;
        folder_ = volume + "/S";
        fs::create_directories(folder_);
        for (int i = 0; i < kLookups; ++i)
            std::ofstream(Users(i)) << "the user's " << i;
        std::vector<std::unique_ptr<CLocalFileSystem>> batches;
        for (int b = 0; b < kBatches; ++b) {
            batches.push_back(std::make_unique<CLocalFileSystem>());
            for (int i = b; i < kCopies; i += kBatches)
                if (!CopyTo(*batches.back(), Copy(i), "copy " + std::to_string(i)))
                    return error_ = "cannot copy", false;
        }
        if (::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return error_ = "cannot make the volume read-only", false;
        log_ = (root_ / "bench.log").string();
        Base::CLog::Instance().Close();
        if (!Base::CLog::Instance().Open(Base::String::FromUtf8(log_), 0))
            return error_ = "cannot open the log", false;
        for (const auto& batch : batches)
            batch->FlushWrites(IFileSystem::Unconfirmed::TakenBack);
        if (CUnconfirmedCopies::Instance().LeftCount() != kCopies)
            return error_ = "the copies were not left to take back", false;
        return true;
    }

    fs::path root_;
    std::string folder_;
    std::string log_;
    std::string error_;
};

// Whether the workspace is ready; else the benchmark is skipped with the reason.
bool Ready(benchmark::State& state) {
    if (Workspace::Get().Error().empty())
        return true;
    state.SkipWithError(Workspace::Get().Error().c_str());
    return false;
}

// Runs `body` in each iteration; the log's lines per iteration and the copies left at
// the end as counters.
template <typename Body>
void Measure(benchmark::State& state, Body body) {
    if (!Ready(state))
        return;
    const std::size_t linesBefore = Workspace::Get().LogLines();
    CLocalFileSystem local;
    for (auto _ : state)
        body(local);
    state.counters["lines"] = benchmark::Counter(static_cast<double>(Workspace::Get().LogLines() - linesBefore),
                                                 benchmark::Counter::kAvgIterations);
    state.counters["left"] = static_cast<double>(CUnconfirmedCopies::Instance().LeftCount());
}

// kLookups lookups, FileExists and GetFileInfo in turn, of the paths `path` gives.
template <typename Path>
void LookUp(CLocalFileSystem& local, Path path) {
    for (int i = 0; i < kLookups; ++i) {
        const Base::String name = Base::String::FromUtf8(path(i));
        if (i % 2 == 0)
            benchmark::DoNotOptimize(local.FileExists(name));
        else
            benchmark::DoNotOptimize(local.GetFileInfo(name));
    }
}

void LookupsOfLeftCopies(benchmark::State& state) {
    Measure(state, [](CLocalFileSystem& local) { LookUp(local, [](int i) { return Workspace::Get().Copy(i * 41); }); });
}

void LookupsOfOtherNames(benchmark::State& state) {
    Measure(state, [](CLocalFileSystem& local) { LookUp(local, [](int i) { return Workspace::Get().Users(i); }); });
}

void ListingOfTheFolder(benchmark::State& state) {
    Measure(state, [](CLocalFileSystem& local) {
        benchmark::DoNotOptimize(local.GetFiles(Base::String::FromUtf8(Workspace::Get().Folder())));
    });
}

BENCHMARK(LookupsOfLeftCopies)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK(LookupsOfOtherNames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK(ListingOfTheFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);

} // namespace

BENCHMARK_MAIN();
