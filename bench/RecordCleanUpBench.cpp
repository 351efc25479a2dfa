// A run's clean-up (CAbandonedSteps::RemoveAbandoned, which each synchronisation, file
// operation and migration begins with) on a machine with many mounts: 200 records of
// ended processes, each naming a file on a volume that is away (an ext4 image, no longer
// mounted) and, on the volume of the benchmark's folder, a file and a copy in a folder
// of 20,000 files, beside 30 or 300 bind mounts of the root file system (as a desktop's
// snaps and a container host's volumes add mounts of disks), in a mount namespace of
// the benchmark's own. Needs root.
//
//   FirstRun/mounts:N       the first run of a process (the benchmark started again for
//                           each: nothing about the volumes is known yet)
//   NextRun/mounts:N        a run after others in the same process, nothing mounted or
//                           unmounted meanwhile
//   RunAfterAMount/mounts:N a run after a mount came or went (a tmpfs mounted or
//                           unmounted before each, outside the timing)
//
// The records are made once: a process writes a file under its final name on each
// volume, as the other PC does, begins a copy into the large folder, as the file
// operations do, and ends as a killed one does; the away volume is then unmounted and
// its record copied to 200. A first run, untimed, puts right what lies on
// the volume that is there; every timed run finds the records kept for the one away.
// The files live in $QUOLVEX_BENCH_DIR, else $TMPDIR, else /tmp.
#include "BenchFolders.h"
#include "base/String.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/remote/CPeerFileSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ZelvioLib;

constexpr int kRecords = 200;
constexpr int kLargeFolder = 20000;

// The other PC writes a file under its final name at each of paths, and a copy to
// `copy` is begun; the process ends as a killed one does. True when it got that far.
bool LeaveHalfFiles(const std::string& state, const std::vector<std::string>& paths, const std::string& copy) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
        DWORD written = 0;
        for (const std::string& path : paths) {
            const HANDLE handle =
                session.CreateFile(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
            if (handle == INVALID_HANDLE_VALUE ||
                !session.Run([&](CLocalFileSystem& local) { return local.WriteFile_(handle, "half", 4, &written); }))
                ::_exit(1);
        }
        auto local = Base::MakeSmart<CLocalFileSystem>();
        CStagedFile staged(local.get(), Base::String::FromUtf8(copy));
        const HANDLE handle = staged.Create(0);
        ::_exit(handle != INVALID_HANDLE_VALUE && local->WriteFile_(handle, "half a copy", 11, &written) ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The mount namespace, the volumes, the records and the bind mounts, made once for the
// whole run; everything goes with the process (its namespace) and its folder at exit.
class Workspace {
public:
    static Workspace& Get() {
        static Workspace workspace;
        return workspace;
    }

    const std::string& Error() const { return error_; }
    std::string State() const { return (root_ / "state").string(); }

    // Makes the bind mounts `count` of them; false when it cannot.
    bool SetBinds(int count) {
        while (static_cast<int>(binds_.size()) > count) {
            ::umount2(binds_.back().c_str(), MNT_DETACH);
            binds_.pop_back();
        }
        while (static_cast<int>(binds_.size()) < count) {
            const std::string place = (root_ / ("bound" + std::to_string(binds_.size()))).string();
            fs::create_directories(place);
            if (::mount("/", place.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return error_ = "cannot bind the root file system", false;
            binds_.push_back(place);
        }
        return true;
    }
    // Mounts a tmpfs at a place of its own, or unmounts it when it is mounted.
    bool ToggleMount() {
        const std::string place = (root_ / "toggled").string();
        toggled_ = !toggled_;
        return toggled_ ? ::mount("tmpfs", place.c_str(), "tmpfs", 0, "size=1m") == 0
                        : ::umount2(place.c_str(), MNT_DETACH) == 0;
    }

    ~Workspace() {
        SetBinds(0);
        if (toggled_)
            ToggleMount();
        std::error_code ignored;
        if (!root_.empty())
            fs::remove_all(root_, ignored);
    }

private:
    Workspace() {
        error_ = BenchFolders::EnterOwnMountNamespace("a mount namespace of its own and the volume images");
        if (!error_.empty())
            return;
        root_ = BenchFolders::MakeRoot("quolvex-cleanup-bench");
        if (root_.empty() || !MakeRecords())
            error_ = error_.empty() ? "cannot make the records" : error_;
        fs::create_directories(root_ / "toggled");
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        // Untimed: puts right what lies on the volume that is there.
        CAbandonedSteps::RemoveAbandoned(State());
    }

    // The away volume mounted, a process's half files on it and beside the benchmark's
    // folder, the volume unmounted, the record copied to kRecords.
    bool MakeRecords() {
        const std::string image = (root_ / "away.img").string(), away = (root_ / "away").string();
        const std::string here = (root_ / "here").string(), large = (root_ / "large").string();
        fs::create_directories(away);
        fs::create_directories(here);
        fs::create_directories(large);
        for (int i = 0; i < kLargeFolder; ++i)
            std::ofstream(large + "/" + std::to_string(i));
        const std::string mount = "truncate -s 64M '" + image + "' && mkfs.ext4 -q -F '" + image +
                                  "' && loop=$(losetup -f --show '" + image + "') && { mount \"$loop\" '" + away +
                                  "'; made=$?; losetup -d \"$loop\"; [ $made = 0 ]; } >/dev/null 2>&1";
        if (std::system(mount.c_str()) != 0)
            return error_ = "cannot mount an ext4 image", false;
        const bool left = LeaveHalfFiles(State(), {away + "/half.bin", here + "/half.bin"}, large + "/report.txt");
        if (::umount2(away.c_str(), 0) != 0 || !left)
            return false;
        const std::string records = CStepRecord::Folder(State());
        std::vector<fs::path> made;
        for (const auto& entry : fs::directory_iterator(records))
            made.push_back(entry.path());
        if (made.size() != 1)
            return false;
        const std::string name = made.front().filename().string();
        for (int i = 1; i < kRecords; ++i)
            fs::copy_file(made.front(), records + "/" + std::to_string(4000000 + i) + name.substr(name.find('-')));
        return true;
    }

    fs::path root_;
    std::vector<std::string> binds_;
    bool toggled_ = false;
    std::string error_;
};

// Whether the workspace is ready with `binds` bind mounts; else the benchmark is
// skipped with the reason.
bool Ready(benchmark::State& state, int binds) {
    Workspace& workspace = Workspace::Get();
    if (workspace.Error().empty() && workspace.SetBinds(binds))
        return true;
    state.SkipWithError(workspace.Error().c_str());
    return false;
}

constexpr const char* kOneRun = "--one-run";

// Seconds one run takes in a new process of this program (started with kOneRun);
// negative when it failed.
double FirstRunInNewProcess(const std::string& stateHome) {
    int pipe[2] = {-1, -1};
    if (::pipe(pipe) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::execl("/proc/self/exe", "RecordCleanUpBench", kOneRun, stateHome.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    char text[64] = {};
    const ssize_t got = ::read(pipe[0], text, sizeof text - 1);
    ::close(pipe[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atof(text) : -1;
}

void FirstRun(benchmark::State& state) {
    if (!Ready(state, static_cast<int>(state.range(0))))
        return;
    for (auto _ : state) {
        const double seconds = FirstRunInNewProcess(Workspace::Get().State());
        if (seconds < 0) {
            state.SkipWithError("the run's process failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void NextRun(benchmark::State& state) {
    if (!Ready(state, static_cast<int>(state.range(0))))
        return;
    CAbandonedSteps::RemoveAbandoned(Workspace::Get().State()); // untimed: the mounts are new to it
    for (auto _ : state)
        CAbandonedSteps::RemoveAbandoned(Workspace::Get().State());
}

void RunAfterAMount(benchmark::State& state) {
    if (!Ready(state, static_cast<int>(state.range(0))))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        const bool toggled = Workspace::Get().ToggleMount();
        state.ResumeTiming();
        if (!toggled) {
            state.SkipWithError("cannot mount a tmpfs");
            return;
        }
        CAbandonedSteps::RemoveAbandoned(Workspace::Get().State());
    }
}

BENCHMARK(FirstRun)->ArgName("mounts")->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(NextRun)->ArgName("mounts")->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(RunAfterAMount)
    ->ArgName("mounts")
    ->Arg(30)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

// With kOneRun and a state folder: one run, its seconds on standard output (for
// FirstRun); else the benchmarks.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == kOneRun) {
        const auto begun = std::chrono::steady_clock::now();
        CAbandonedSteps::RemoveAbandoned(argv[2]);
        std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
