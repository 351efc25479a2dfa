// Throughput of the payload compression's zstd level 3 path next to the zstd command
// at the same level on the same corpus, in the same run.
//
// The corpus mixes what the channel carries: source text (this repository's files),
// machine code (this benchmark's own executable) and stretches of random bytes that
// no algorithm can shrink. Our single-buffer path runs on one thread, like `zstd -3
// -T1`; the multi-buffer path cuts payloads of 1 MiB and more into one chunk per
// processor on the compressor's pool, like `zstd -3 -T0`.
#include "transportsex/PacketCompressor.h"
#include "transportsex/ZstdCompressionAlgorithm.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCorpusSize = 32u << 20;
constexpr int kLevel = 3;

void Append(Bytes& out, const fs::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(limit, bytes.size())));
}

// About 60% text, 25% machine code, 15% random, interleaved in 256 KiB pieces so every
// chunk of the parallel path sees the same mix.
Bytes BuildCorpus() {
    Bytes text, code, random;
    for (const auto& entry : fs::recursive_directory_iterator(QUOLVEX_SOURCE_DIR)) {
        const auto ext = entry.path().extension();
        if (entry.path().string().find("/build/") == std::string::npos && entry.path().string().find("/.git") == std::string::npos &&
            (ext == ".cpp" || ext == ".h" || ext == ".md" || ext == ".txt" || ext == ".py"))
            Append(text, entry.path(), SIZE_MAX);
    }
    Append(code, fs::read_symlink("/proc/self/exe"), SIZE_MAX);
    std::mt19937 rng(1);
    random.resize(kCorpusSize);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());

    Bytes corpus;
    corpus.reserve(kCorpusSize);
    const std::size_t piece = 256u << 10;
    std::size_t t = 0, c = 0, r = 0;
    for (std::size_t i = 0; corpus.size() < kCorpusSize; ++i) {
        Bytes* source = (i % 20 < 12) ? &text : (i % 20 < 17 ? &code : &random);
        std::size_t& at = source == &text ? t : (source == &code ? c : r);
        for (std::size_t k = 0; k < piece && corpus.size() < kCorpusSize; ++k) corpus.push_back((*source)[at++ % source->size()]);
    }
    return corpus;
}

const Bytes& Corpus() {
    static const Bytes corpus = BuildCorpus();
    return corpus;
}

// The corpus and the command's output as files, for the zstd command.
struct CorpusFiles {
    CorpusFiles() {
        std::string pattern = (fs::temp_directory_path() / "quolvex-bench-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        input = dir + "/corpus";
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(Corpus().data()), static_cast<std::streamsize>(Corpus().size()));
        compressed = input + ".zst";
        RunZstd({"-3", "-T1", "-f", "-q", "-o", compressed, input});
    }
    ~CorpusFiles() { fs::remove_all(dir); }

    static int RunZstd(std::vector<std::string> args) {
        std::vector<char*> argv{const_cast<char*>("zstd")};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            execvp("zstd", argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir, input, compressed;
};

CorpusFiles& Files() {
    static CorpusFiles files;
    return files;
}

void SetRatio(benchmark::State& state, std::size_t compressed) {
    state.counters["ratio"] = static_cast<double>(Corpus().size()) / static_cast<double>(compressed);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Corpus().size()));
}

void OursCompressSingleThread(benchmark::State& state) {
    Transports::CZstdCompressionAlgorithm zstd;
    std::size_t size = 0;
    for (auto _ : state) {
        auto block = Transports::CPacketCompressor::CompressBlock(zstd, Corpus().data(),
                                                                  static_cast<std::uint32_t>(Corpus().size()), kLevel);
        size = block->get_Length();
        benchmark::DoNotOptimize(block.get());
    }
    SetRatio(state, size);
}

void OursDecompressSingleThread(benchmark::State& state) {
    Transports::CZstdCompressionAlgorithm zstd;
    auto block = Transports::CPacketCompressor::CompressBlock(zstd, Corpus().data(),
                                                              static_cast<std::uint32_t>(Corpus().size()), kLevel);
    for (auto _ : state) {
        auto data = Transports::CPacketCompressor::DecompressBlock(zstd, block->get_Data(), block->get_Length());
        if (data.IsNull() || data->get_Length() != Corpus().size())
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(data.get());
    }
    SetRatio(state, block->get_Length());
}

// A call carrying the corpus. The packet refers to one shared array (compression
// replaces the packet's payload and leaves the array alone), so no copy is timed.
Base::SmartPtr<Transports::CPacket> CorpusPacket() {
    static const Base::SmartPtr<Base::ByteArray> data =
        new Base::ByteArray(Corpus().data(), static_cast<unsigned>(Corpus().size()));
    Base::SmartPtr<Transports::CPacket> packet = new Transports::CPacket();
    packet->InitRpcCallPacket(1, u"Bench", data);
    return packet;
}

void OursCompressParallel(benchmark::State& state) {
    Transports::CPacketCompressor compressor;
    compressor.StartPool();
    std::size_t size = 0;
    for (auto _ : state) {
        auto packet = CorpusPacket();
        if (!compressor.Compress(packet, Transports::CompressionType::Zstd, kLevel))
            state.SkipWithError("compression failed");
        size = packet->payload->get_Length();
    }
    SetRatio(state, size);
    state.counters["threads"] = compressor.GetProcessorCount();
}

void OursDecompressParallel(benchmark::State& state) {
    Transports::CPacketCompressor compressor;
    compressor.StartPool();
    auto compressed = CorpusPacket();
    compressor.Compress(compressed, Transports::CompressionType::Zstd, kLevel);
    for (auto _ : state) {
        // A fresh packet sharing the compressed payload (no copy): expansion replaces it.
        Base::SmartPtr<Transports::CPacket> packet = new Transports::CPacket();
        packet->type = compressed->type;
        packet->compression = compressed->compression;
        packet->flags = compressed->flags;
        packet->payload = compressed->payload;
        if (!compressor.Decompress(packet))
            state.SkipWithError("decompression failed");
    }
    SetRatio(state, compressed->payload->get_Length());
}

// Times whole zstd processes reading a file of the temporary folder and writing one
// there (both stay in the page cache); the ratio is that of the compressed file.
void ZstdCommand(benchmark::State& state, std::vector<std::string> args, const std::string& input, bool compress) {
    const std::string output = Files().dir + "/out";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-q", "-f", "-o", output, input});
        if (CorpusFiles::RunZstd(all) != 0)
            state.SkipWithError("zstd failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    SetRatio(state, fs::file_size(compress ? output : Files().compressed));
}

void ZstdCommandCompressT1(benchmark::State& state) { ZstdCommand(state, {"-3", "-T1"}, Files().input, true); }
void ZstdCommandCompressT0(benchmark::State& state) { ZstdCommand(state, {"-3", "-T0"}, Files().input, true); }
void ZstdCommandDecompress(benchmark::State& state) { ZstdCommand(state, {"-d"}, Files().compressed, false); }

} // namespace

BENCHMARK(OursCompressSingleThread)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ZstdCommandCompressT1)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(OursCompressParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ZstdCommandCompressT0)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(OursDecompressSingleThread)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OursDecompressParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ZstdCommandDecompress)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

BENCHMARK_MAIN();
