// What a move by copy adds for each file to judge its source before deleting it: 2,000
// files of 1 to 8 KiB in a folder of this PC, each read as the move reads it.
//
//   FileInfoOfEachSource     GetFileInfo of every file: the size, times and attributes
//                            the check compares, one call as before
//   ChangeStampOfEachSource  GetChangeStamp of every file: its identity and change time,
//                            read once when it was copied and once before its deletion
//   RecordAndJudgeEachSource CCopiedSources::AddFile then IsAsCopied for every file: the
//                            whole bookkeeping of a move's sources, both reads included
//
// Times are per file. The files live in $QUOLVEX_BENCH_DIR, else $TMPDIR, else /tmp (the
// volume decides whether a stamp is read: none on vfat, exFAT, FUSE or a share).
#include "BenchFolders.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/operations/CCopiedSources.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ZelvioLib;

constexpr int kFiles = 2000;

// The folder and its files, made once for the run and removed at exit.
class Sources {
public:
    static Sources& Get() {
        static Sources sources;
        return sources;
    }
    const std::vector<Base::String>& Paths() const { return paths_; }
    ~Sources() {
        std::error_code ignored;
        if (!root_.empty())
            fs::remove_all(root_, ignored);
    }

private:
    Sources() : root_(BenchFolders::MakeRoot("quolvex-move-check-bench")) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> size(1024, 8192);
        for (int i = 0; !root_.empty() && i < kFiles; ++i) {
            const fs::path path = root_ / ("f" + std::to_string(i) + ".dat");
            std::ofstream(path) << std::string(static_cast<std::size_t>(size(random)), 'x');
            paths_.push_back(Base::String::FromUtf8(path.string()));
        }
    }
    fs::path root_;
    std::vector<Base::String> paths_;
};

void FileInfoOfEachSource(benchmark::State& state) {
    CLocalFileSystem local;
    const auto& paths = Sources::Get().Paths();
    for (auto _ : state)
        for (const Base::String& path : paths)
            benchmark::DoNotOptimize(local.GetFileInfo(path));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(paths.size()));
}
BENCHMARK(FileInfoOfEachSource)->Unit(benchmark::kMillisecond);

void ChangeStampOfEachSource(benchmark::State& state) {
    CLocalFileSystem local;
    const auto& paths = Sources::Get().Paths();
    long stamped = 0;
    for (auto _ : state)
        for (const Base::String& path : paths) {
            IFileSystem::ChangeStamp stamp;
            stamped += local.GetChangeStamp(path, stamp) ? 1 : 0;
        }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(paths.size()));
    state.counters["stamped"] = static_cast<double>(stamped) / static_cast<double>(state.iterations());
}
BENCHMARK(ChangeStampOfEachSource)->Unit(benchmark::kMillisecond);

void RecordAndJudgeEachSource(benchmark::State& state) {
    CLocalFileSystem local;
    const auto& paths = Sources::Get().Paths();
    std::vector<Base::SmartPtr<CFileInfo>> infos;
    for (const Base::String& path : paths)
        infos.push_back(local.GetFileInfo(path));
    long judged = 0;
    for (auto _ : state) {
        CCopiedSources copied;
        for (std::size_t i = 0; i < paths.size(); ++i)
            copied.AddFile(&local, paths[i], *infos[i]);
        Base::String why;
        for (const Base::String& path : paths)
            judged += copied.IsAsCopied(&local, path, why) ? 1 : 0;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(paths.size()));
    state.counters["as copied"] = static_cast<double>(judged) / static_cast<double>(state.iterations());
}
BENCHMARK(RecordAndJudgeEachSource)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
