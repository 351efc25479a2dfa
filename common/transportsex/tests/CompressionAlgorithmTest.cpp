/*
 * Runs the zstd, zlib and snappy codecs through the shared CCompressionAlgorithm interface and
 * checks size bounds, round trips, refusal of bad buffers, exchange with an outside script and use
 * from several threads. Codecs supplies the three implementations and Compress wraps the two-step
 * protocol: ask for the worst-case size, then compress and shrink to the length written.
 * Decompression is called directly, because the tests vary its output size and check the length it
 * reports.
 */
#include "transportsex/SnappyCompressionAlgorithm.h"
#include "transportsex/ZlibCompressionAlgorithm.h"
#include "transportsex/ZstdCompressionAlgorithm.h"

#include "base/SmartPtr.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Transports;
using namespace TransportsTest;

namespace {

// The name labels failures, and it also becomes a file suffix and the codec argument in the
// oracle's jobs, so it must be one the script knows.
struct Codec {
    const char* name;
    Base::SmartPtr<CCompressionAlgorithm> algorithm;
};

std::vector<Codec> Codecs() {
    return {{"zstd", new CZstdCompressionAlgorithm()},
            {"zlib", new CZlibCompressionAlgorithm()},
            {"snappy", new CSnappyCompressionAlgorithm()}};
}

// Returns an empty vector on failure. That cannot be mistaken for success, since even empty input
// compresses to at least one byte in these three formats.
Bytes Compress(CCompressionAlgorithm& algorithm, const Bytes& data, int level = 3) {
    Bytes out(algorithm.GetMaxCompressedSize(static_cast<unsigned>(data.size())));
    unsigned written = 0;
    if (!algorithm.Compress(out.data(), static_cast<unsigned>(out.size()), &written, data.data(),
                            static_cast<unsigned>(data.size()), level))
        return {};
    out.resize(written);
    return out;
}

} // namespace

TEST(CompressionAlgorithm, BoundsMatchTheLibraryFormulas) {
    CSnappyCompressionAlgorithm snappy;
    CZlibCompressionAlgorithm zlib;
    CZstdCompressionAlgorithm zstd;
    // The sizes straddle the places where terms switch on. For zstd, 0 gives 0 + 0 + 64 = 64,
    // while from 131072 the small-input margin is gone. For zlib, 0x6400000 (104857600) is the one
    // size here that reaches the last division: 25600 + 6400 + 3 + 13 = 32016 extra bytes.
    for (unsigned n : {0u, 1u, 855u, 131071u, 131072u, 1048576u, 0x6400000u}) {
        EXPECT_EQ(snappy.GetMaxCompressedSize(n), 32 + n + n / 6) << n;
        EXPECT_EQ(zlib.GetMaxCompressedSize(n), n + n / 4096 + n / 16384 + n / 33554432 + 13) << n;
        EXPECT_EQ(zstd.GetMaxCompressedSize(n), n + n / 256 + (n < 131072 ? (131072 - n) / 2048 : 0)) << n;
    }
    // The true sum does not fit in 32 bits and would wrap to 715827913, a far too small buffer, so
    // the bound must stop at the largest unsigned value.
    EXPECT_EQ(snappy.GetMaxCompressedSize(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(CompressionAlgorithm, RoundTripReportsExactLength) {
    for (const Bytes& data : {Bytes{}, Bytes{42}, MixedData(856), MixedData(300000, 3)}) {
        for (Codec& c : Codecs()) {
            // The level is a hint that must never make a call fail: -5 is below zlib's range, and
            // 30 is above the maximum of both zlib (9) and zstd (22).
            for (int level : {-5, 0, 1, 3, 9, 30}) {
                const Bytes packed = Compress(*c.algorithm, data, level);
                ASSERT_FALSE(packed.empty()) << c.name;
                // One spare byte makes the buffer size differ from the right answer, so produced
                // must come from the decoder. It also gives empty data a real output buffer.
                Bytes back(data.size() + 1);
                // A non-zero start value shows that the decoder writes the length even when it is
                // 0.
                unsigned produced = 12345;
                ASSERT_EQ(c.algorithm->Decompress(back.data(), static_cast<unsigned>(back.size()), &produced,
                                                  packed.data(), static_cast<unsigned>(packed.size())),
                          1)
                    << c.name << " level " << level;
                EXPECT_EQ(produced, data.size()) << c.name;
                back.resize(produced);
                EXPECT_EQ(back, data) << c.name;
            }
        }
    }
}

TEST(CompressionAlgorithm, RefusesTooSmallOrCorruptBuffers) {
    const Bytes data = MixedData(20000);
    for (Codec& c : Codecs()) {
        const Bytes packed = Compress(*c.algorithm, data);
        // 19999 bytes for 20000 bytes of data: the decoder must report failure and not a shortened
        // result.
        Bytes back(data.size() - 1);
        unsigned produced = 0;
        EXPECT_EQ(c.algorithm->Decompress(back.data(), static_cast<unsigned>(back.size()), &produced, packed.data(),
                                          static_cast<unsigned>(packed.size())),
                  0)
            << c.name << ": output one byte too small";
        Bytes garbage = MixedData(500, 99);
        // Back to the full 20000 bytes, so that in the next two cases the input is the reason for
        // the refusal.
        back.resize(data.size());
        EXPECT_EQ(c.algorithm->Decompress(back.data(), static_cast<unsigned>(back.size()), &produced,
                                          garbage.data(), static_cast<unsigned>(garbage.size())),
                  0)
            << c.name << ": random bytes";
        Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
        EXPECT_EQ(c.algorithm->Decompress(back.data(), static_cast<unsigned>(back.size()), &produced, cut.data(),
                                          static_cast<unsigned>(cut.size())),
                  0)
            << c.name << ": truncated";
    }
    // Snappy writes unchecked, so a buffer below its bound must be refused, not overrun.
    CSnappyCompressionAlgorithm snappy;
    // The bound for 20000 bytes is 32 + 20000 + 3333 = 23365, far above 100.
    Bytes small(100);
    unsigned written = 0;
    EXPECT_EQ(snappy.Compress(small.data(), 100, &written, data.data(), static_cast<unsigned>(data.size()), 0), 0);
}

TEST(CompressionAlgorithm, OutsideOraclesDecodeOursAndWeDecodeTheirs) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const Bytes data = MixedData(200000, 11);
    WriteFile(dir.File("data"), data);
    // Collects two jobs per codec, one decoding our output and one encoding the same data, so that
    // a single run of the script serves all of them. The input files must be on disk before that
    // run.
    std::string jobs;
    for (Codec& c : Codecs()) {
        const std::string ours = dir.File(std::string("ours.") + c.name);
        WriteFile(ours, Compress(*c.algorithm, data));
        jobs += std::string("raw-decode ") + c.name + " " + ours + " " + ours + ".out\n";
        jobs += std::string("raw-encode ") + c.name + " " + dir.File("data") + " " + dir.File(std::string("theirs.") + c.name) + "\n";
    }
    WriteFile(dir.File("jobs"), Bytes(jobs.begin(), jobs.end()));
    ASSERT_TRUE(RunCommand(Python() + " " + OracleScript() + " jobs " + dir.File("jobs")));
    for (Codec& c : Codecs()) {
        EXPECT_EQ(ReadFile(dir.File(std::string("ours.") + c.name + ".out")), data) << c.name;
        const Bytes packed = ReadFile(dir.File(std::string("theirs.") + c.name));
        Bytes back(data.size());
        unsigned produced = 0;
        ASSERT_EQ(c.algorithm->Decompress(back.data(), static_cast<unsigned>(back.size()), &produced, packed.data(),
                                          static_cast<unsigned>(packed.size())),
                  1)
            << c.name;
        EXPECT_EQ(produced, data.size());
        EXPECT_EQ(back, data) << c.name;
    }
}

// Each thread compresses with its own zstd contexts; under TSan this shows they are
// never shared.
TEST(CompressionAlgorithm, ZstdFromManyThreadsAtOnce) {
    Base::SmartPtr<CCompressionAlgorithm> zstd = new CZstdCompressionAlgorithm();
    std::vector<std::thread> threads;
    // Holds int because the threads write neighbouring elements at once. A vector of bool packs
    // its elements into shared words, which would make those writes a data race.
    std::vector<int> ok(6, 0);
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and must outlive the threads, which the joins below ensure.
        threads.emplace_back([&, t] {
            // A different seed per thread gives different data, so mixed-up state would show as a
            // wrong result.
            const Bytes data = MixedData(50000, static_cast<std::uint32_t>(t));
            bool good = true;
            for (int i = 0; i < 5 && good; ++i) {
                const Bytes packed = Compress(*zstd, data, 1 + i);
                Bytes back(data.size());
                unsigned produced = 0;
                good = zstd->Decompress(back.data(), static_cast<unsigned>(back.size()), &produced, packed.data(),
                                        static_cast<unsigned>(packed.size())) == 1 &&
                       back == data;
            }
            ok[static_cast<std::size_t>(t)] = good;
        });
    }
    for (auto& t : threads) t.join();
    for (int v : ok) EXPECT_EQ(v, 1);
}
