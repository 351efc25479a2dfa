/*
 * Exercises CPacketCompressor by building packets in memory, compressing them, and checking the
 * packet's compression byte, flags and payload before expanding them again. A compressed payload
 * takes one of two forms: a single buffer that starts with its 32-bit uncompressed length, or,
 * with the multi-buffer flag set, a run of such blocks, each behind its own 32-bit block length.
 * The multi-buffer form needs a started pool in both directions, so StartPool comes before the
 * large round trips. Other tests feed in hand-made payloads and expect a refusal that leaves the
 * packet as it was.
 */
#include "transportsex/PacketCompressor.h"
#include "transportsex/WireBytes.h"

#include "ExpectThrow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace Transports;
using namespace TransportsTest;

namespace {

constexpr std::uint32_t MiB = 0x100000;

const char* AlgorithmName(CompressionType type) {
    switch (type) {
    case CompressionType::Snappy: return "snappy";
    case CompressionType::Zlib: return "zlib";
    // Any value other than Snappy and Zlib also ends up here, so a type added to kTypes needs its
    // own case or it would be labelled zstd in the oracle jobs.
    default: return "zstd";
    }
}

const CompressionType kTypes[] = {CompressionType::Zstd, CompressionType::Zlib, CompressionType::Snappy};

// The compressor works on the payload, so the call id and name are fixed. Callers pass
// temporaries, so the packet has to be able to outlive the data argument.
Base::SmartPtr<CPacket> CallWith(const Bytes& data) {
    Base::SmartPtr<CPacket> p = new CPacket();
    p->InitRpcCallPacket(2, u"GetFiles", new Base::ByteArray(data.data(), static_cast<unsigned>(data.size())));
    return p;
}

// A received packet carrying `payload` in the given form.
Base::SmartPtr<CPacket> Received(const Bytes& payload, std::uint8_t type, std::uint8_t flags) {
    // Starts from a plain call packet and then overwrites the two form fields. Nothing checks that
    // the payload matches them, which lets a test state a false or unknown type.
    Base::SmartPtr<CPacket> p = CallWith(payload);
    p->compression = type;
    p->flags = flags;
    return p;
}

// Returns a copy, so a snapshot taken before Compress or Decompress stays valid when the packet's
// payload is replaced.
Bytes PayloadOf(const CPacket& p) { return Bytes(p.payload->get_Data(), p.payload->get_Data() + p.payload->get_Length()); }

// The block lengths of a multi-buffer payload.
std::vector<std::uint32_t> Blocks(const Bytes& payload) {
    std::vector<std::uint32_t> blocks;
    // Each step reads a block length and jumps over the 4 length bytes and the block itself. Fewer
    // than 4 bytes left end the walk, and a last block is counted even if its length runs past the
    // end, so this suits payloads the compressor wrote itself.
    for (std::size_t pos = 0; pos + 4 <= payload.size();) {
        blocks.push_back(Wire::GetU32(payload.data() + pos));
        pos += 4 + blocks.back();
    }
    return blocks;
}

// Grows the buffer first and then writes into its last four bytes, because Wire::PutU32 writes
// through a pointer and cannot extend the vector.
void PutU32(Bytes& out, std::uint32_t v) {
    out.resize(out.size() + 4);
    Wire::PutU32(out.data() + out.size() - 4, v);
}

// GoogleTest builds a fresh fixture for each test, so no pool is shared between tests. A fatal
// failure in SetUp skips the test body, which can therefore count on a running pool.
class CompressorWithPool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(compressor->StartPool(), 1); }
    Base::SmartPtr<CPacketCompressor> compressor = new CPacketCompressor(4);
};

} // namespace

TEST(PacketCompressor, ChunkPlan) {
    struct Case {
        std::uint32_t length;
        unsigned processors;
        std::vector<std::uint32_t> pieces;
    };
    // The cases fit a plan that uses no more pieces than processors and keeps each piece of a
    // split at 1 MiB or more. 3000000 bytes hold only two whole MiB, so 8 processors still give
    // two pieces. 5 MiB + 3 on 4 processors is 5242883 / 4 = 1310720 with 3 left over, and the
    // last piece takes those 3 bytes. Zero processors still yield one piece.
    const Case cases[] = {
        {1048575, 8, {1048575}},
        {1048576, 2, {1048576}},
        {2621440, 4, {1310720, 1310720}},
        {2621440, 1, {2621440}},
        {3000000, 2, {1500000, 1500000}},
        {3000000, 8, {1500000, 1500000}},
        {5 * MiB + 3, 4, {1310720, 1310720, 1310720, 1310723}},
        {100, 0, {100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPacketCompressor::PlanChunks(c.length, c.processors), c.pieces) << c.length << " on " << c.processors;
}

TEST_F(CompressorWithPool, FormFollowsSizeAndProcessors) {
    struct Case {
        std::uint32_t length;
        unsigned processors;
        std::size_t blocks;  // 0: single-buffer form
    };
    // The form does not depend on the piece count alone: 1048576 bytes on 4 processors form one
    // piece but still use the multi-buffer form, with one block. One byte less, or a single
    // processor, gives the single-buffer form.
    const Case cases[] = {
        {1048575, 4, 0}, {1048576, 4, 1}, {2621440, 4, 2}, {2621440, 1, 0}, {3000000, 2, 2}, {3000000, 8, 2},
    };
    for (const Case& c : cases) {
        // The processor count is fixed at construction, so each case needs its own compressor and
        // its own pool.
        Base::SmartPtr<CPacketCompressor> local = new CPacketCompressor(c.processors);
        ASSERT_EQ(local->StartPool(), 1);
        const Bytes data = MixedData(c.length);
        auto packet = CallWith(data);
        ASSERT_EQ(local->Compress(packet, CompressionType::Zstd, 3), 1);
        EXPECT_EQ(packet->compression, CompressionType::Zstd);
        EXPECT_EQ(packet->flags, c.blocks ? CPacket::MultiBufferFlag : 0u) << c.length << " on " << c.processors;
        if (c.blocks)
            EXPECT_EQ(Blocks(PayloadOf(*packet)).size(), c.blocks) << c.length << " on " << c.processors;
        else
            EXPECT_EQ(Wire::GetU32(packet->payload->get_Data()), c.length);
        // Expanding must also reset both form fields; otherwise a second Decompress would treat
        // the plain data as compressed.
        ASSERT_EQ(local->Decompress(packet), 1);
        EXPECT_EQ(packet->compression, 0);
        EXPECT_EQ(packet->flags, 0);
        EXPECT_EQ(PayloadOf(*packet), data);
    }
}

TEST(PacketCompressor, WithoutAStartedPoolLargePayloadsStaySingle) {
    CPacketCompressor compressor(4);
    // With a started pool this size would take the multi-buffer form, as the pooled compressor
    // shows below.
    auto packet = CallWith(MixedData(2 * MiB));
    ASSERT_EQ(compressor.Compress(packet, CompressionType::Zlib, 6), 1);
    EXPECT_EQ(packet->flags, 0);
    // ... and a multi-buffer payload cannot be expanded.
    CPacketCompressor pooled(4);
    ASSERT_EQ(pooled.StartPool(), 1);
    auto multi = CallWith(MixedData(2 * MiB));
    ASSERT_EQ(pooled.Compress(multi, CompressionType::Zlib, 6), 1);
    ASSERT_EQ(multi->flags, CPacket::MultiBufferFlag);
    const Bytes before = PayloadOf(*multi);
    // The refusal must leave the type and bytes in place, so the same packet can still be expanded
    // by a compressor whose pool is running.
    EXPECT_EQ(compressor.Decompress(multi), 0);
    EXPECT_EQ(multi->compression, CompressionType::Zlib);
    EXPECT_EQ(PayloadOf(*multi), before);
    pooled.StopPool();
    // The same compressor that wrote this payload refuses it once its pool has stopped.
    EXPECT_EQ(pooled.Decompress(multi), 0);
}

TEST_F(CompressorWithPool, LeavesPlainEmptyAndCompressedPacketsAlone) {
    // An empty payload counts as success but stays plain, since a compressed form would need at
    // least the 4 length bytes.
    auto empty = CallWith({});
    EXPECT_EQ(compressor->Compress(empty, CompressionType::Zstd, 3), 1);
    EXPECT_EQ(empty->compression, 0);

    auto packet = CallWith(MixedData(2000));
    // The bytes are not really Snappy data. The type field alone tells Compress that there is
    // nothing left to do, and this prevents a second compression on top of the first.
    packet->compression = CompressionType::Snappy;
    const Bytes before = PayloadOf(*packet);
    EXPECT_EQ(compressor->Compress(packet, CompressionType::Zstd, 3), 1);
    EXPECT_EQ(PayloadOf(*packet), before);

    auto plain = CallWith(MixedData(2000));
    EXPECT_EQ(compressor->Decompress(plain), 1);
    EXPECT_EQ(plain->payload->get_Length(), 2000u);

    // An empty payload is accepted even though it lacks the 4-byte length that any other
    // single-buffer payload must have. The type is still cleared.
    auto emptyZlib = Received({}, CompressionType::Zlib, 0);
    EXPECT_EQ(compressor->Decompress(emptyZlib), 1);
    EXPECT_EQ(emptyZlib->compression, 0);
    EXPECT_EQ(emptyZlib->payload->get_Length(), 0u);

    // An unknown type is reported by a return of 0 and a null algorithm, not by an exception,
    // while a null packet throws. Asking twice for a known type must give the same algorithm
    // object.
    auto unknown = CallWith(MixedData(2000));
    EXPECT_EQ(compressor->Compress(unknown, static_cast<CompressionType>(4), 3), 0);
    EXPECT_EQ(unknown->compression, 0);
    EXPECT_FALSE(compressor->GetAlgorithm(static_cast<CompressionType>(4)));
    EXPECT_EQ(compressor->GetAlgorithm(CompressionType::Zstd).get(), compressor->GetAlgorithm(CompressionType::Zstd).get());

    EXPECT_THROWS_MESSAGE(compressor->Compress(nullptr, CompressionType::Zstd, 3), u"Argument packet is NULL");
    EXPECT_THROWS_MESSAGE(compressor->Decompress(nullptr), u"Argument packet is NULL");
    EXPECT_THROWS_MESSAGE(compressor->DecompressSingleBuffer(nullptr), u"Argument packet is NULL");
}

// Random bytes with a run of zeros of the given share at the front: a share well
// below 1/32 does not save enough to be worth expanding, a larger one does.
Bytes RandomWithZeros(std::size_t size, double zeroShare, std::uint32_t seed) {
    Bytes out(size, 0);
    std::mt19937 rng(seed);
    // The share is rounded down to whole bytes: 65536 * 0.2 gives 13107 zeros, and random bytes
    // start at index 13107.
    for (std::size_t i = static_cast<std::size_t>(static_cast<double>(size) * zeroShare); i < size; ++i)
        out[i] = static_cast<std::uint8_t>(rng());
    return out;
}

TEST_F(CompressorWithPool, PayloadsThatDoNotShrinkEnoughStayPlain) {
    struct Case {
        std::uint32_t size;
        double zeros;
        bool compressed;
    };
    // The compressed size must be at most size - size / 32. For 3 MiB that means saving 98304
    // bytes: a share of 0.015 gives only 47185 zeros, while 0.2 gives 629145. Those zeros all sit
    // at the front, so later pieces are purely random, yet the packet must still be compressed:
    // the saving is judged over the whole payload.
    const Case cases[] = {
        {900, 0.0, false},       {64 * 1024, 0.0, false}, {MiB - 1, 0.01, false},
        {3 * MiB, 0.0, false},   {3 * MiB, 0.015, false}, {64 * 1024, 0.2, true},
        {3 * MiB, 0.2, true},
    };
    for (CompressionType type : kTypes) {
        for (const Case& c : cases) {
            const Bytes data = RandomWithZeros(c.size, c.zeros, c.size);
            auto packet = CallWith(data);
            // Kept only to compare addresses. It is never dereferenced, because Compress may
            // replace the payload.
            const Base::ByteArray* original = packet->payload.get();
            ASSERT_EQ(compressor->Compress(packet, type, 3), 1);
            const std::string what = std::string(AlgorithmName(type)) + " " + std::to_string(c.size);
            if (!c.compressed) {
                EXPECT_EQ(packet->compression, 0) << what;
                EXPECT_EQ(packet->flags, 0) << what;
                EXPECT_EQ(packet->payload.get(), original) << what << ": the data itself goes out";
                EXPECT_EQ(PayloadOf(*packet), data) << what;
                continue;
            }
            EXPECT_EQ(packet->compression, type) << what;
            EXPECT_LE(packet->payload->get_Length(), c.size - c.size / 32) << what;
            ASSERT_EQ(compressor->Decompress(packet), 1) << what;
            EXPECT_EQ(PayloadOf(*packet), data) << what;
        }
    }
}

// The outside oracles read both payload forms we write, and we read theirs.
TEST_F(CompressorWithPool, OutsideOraclesAgreeOnBothForms) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // Our multi-buffer form needs two chunks of at least 1 MiB; theirs may be any size.
    const Bytes data = MixedData(2 * MiB + 12345, 5);
    const Bytes small(data.begin(), data.begin() + 300000);
    WriteFile(dir.File("small"), small);
    const std::uint32_t sizes[] = {5000u, static_cast<std::uint32_t>(data.size())};
    // 0 asks the oracle for the single-buffer form; 1 and 3 ask for that many blocks in the
    // multi-buffer form.
    const int chunkCounts[] = {0, 1, 3};
    std::string decodeJobs, encodeJobs;
    for (CompressionType type : kTypes) {
        const std::string name = AlgorithmName(type);
        for (std::uint32_t size : sizes) {
            auto packet = CallWith(Bytes(data.begin(), data.begin() + size));
            ASSERT_EQ(compressor->Compress(packet, type, 3), 1);
            const bool multi = packet->flags & CPacket::MultiBufferFlag;
            EXPECT_EQ(multi, size > MiB);
            const std::string ours = dir.File("ours." + name + std::to_string(size));
            WriteFile(ours, PayloadOf(*packet));
            decodeJobs += "decode " + name + (multi ? " multi " : " single ") + ours + " " + ours + ".out\n";
        }
        for (int chunks : chunkCounts)
            encodeJobs += "encode " + name + " " + std::to_string(chunks) + " " + dir.File("small") + " " +
                          dir.File("theirs." + name + std::to_string(chunks)) + "\n";
    }
    // The jobs are collected into one list per direction, so the script starts twice instead of
    // once per file. Both runs must finish before the loop below reads their output.
    WriteFile(dir.File("jobs"), Bytes(decodeJobs.begin(), decodeJobs.end()));
    ASSERT_TRUE(RunCommand(Python() + " " + OracleScript() + " jobs " + dir.File("jobs")));
    WriteFile(dir.File("jobs"), Bytes(encodeJobs.begin(), encodeJobs.end()));
    ASSERT_TRUE(RunCommand(Python() + " " + OracleScript() + " jobs " + dir.File("jobs")));

    for (CompressionType type : kTypes) {
        const std::string name = AlgorithmName(type);
        for (std::uint32_t size : sizes)
            EXPECT_EQ(ReadFile(dir.File("ours." + name + std::to_string(size) + ".out")),
                      Bytes(data.begin(), data.begin() + size))
                << name << " " << size;
        for (int chunks : chunkCounts) {
            auto packet = Received(ReadFile(dir.File("theirs." + name + std::to_string(chunks))), type,
                                   chunks ? CPacket::MultiBufferFlag : 0);
            ASSERT_EQ(compressor->Decompress(packet), 1) << name << " chunks " << chunks;
            EXPECT_EQ(PayloadOf(*packet), small) << name << " chunks " << chunks;
        }
    }
}

TEST_F(CompressorWithPool, RejectsMalformedPayloadsAndLeavesThemAlone) {
    const Bytes data = MixedData(3000);
    auto good = CallWith(data);
    ASSERT_EQ(compressor->Compress(good, CompressionType::Zstd, 3), 1);
    const Bytes single = PayloadOf(*good);
    const Bytes block(single.begin(), single.end());  // a single-buffer form is one block

    // Changes only the stated uncompressed length and leaves the compressed bytes intact, so a
    // refusal comes from the claim.
    auto withClaim = [&](std::uint32_t claim) {
        Bytes p = single;
        Wire::PutU32(p.data(), claim);
        return p;
    };
    // Repeats the valid block behind its length and then appends the tail unchanged, so a tail of
    // four zero bytes reads as one more block of length 0.
    auto multiOf = [&](int count, Bytes tail) {
        Bytes p;
        for (int i = 0; i < count; ++i) {
            PutU32(p, static_cast<std::uint32_t>(block.size()));
            p.insert(p.end(), block.begin(), block.end());
        }
        p.insert(p.end(), tail.begin(), tail.end());
        return p;
    };
    Bytes bigClaims;  // two blocks whose claims add up past the limit
    for (int i = 0; i < 2; ++i) {
        Bytes b = block;
        // Each claim alone is below the limit of 0x6400000, but together they make 0x6400002.
        Wire::PutU32(b.data(), 0x3200001);
        PutU32(bigClaims, static_cast<std::uint32_t>(b.size()));
        bigClaims.insert(bigClaims.end(), b.begin(), b.end());
    }
    // The first four bytes are the block length, so raising it by one makes the only block end one
    // byte past the payload.
    Bytes overrun = multiOf(1, {});
    Wire::PutU32(overrun.data(), static_cast<std::uint32_t>(block.size() + 1));

    struct Case {
        const char* what;
        Bytes payload;
        std::uint8_t type;
        std::uint8_t flags;
    };
    // In the last case the single form's leading length, 3000, is read as a block length. The
    // whole payload is at most 3000 - 93 = 2907 bytes, so that block cannot fit.
    const Case cases[] = {
        {"claim one byte short", withClaim(2999), CompressionType::Zstd, 0},
        {"claim one byte long", withClaim(3001), CompressionType::Zstd, 0},
        {"claim 0", withClaim(0), CompressionType::Zstd, 0},
        {"claim above the limit", withClaim(0x6400001), CompressionType::Zstd, 0},
        {"claim 0xFFFFFFFF", withClaim(0xFFFFFFFF), CompressionType::Zstd, 0},
        {"three bytes", Bytes{1, 2, 3}, CompressionType::Zstd, 0},
        {"wrong algorithm", single, CompressionType::Zlib, 0},
        {"algorithm 4", single, 4, 0},
        {"algorithm 255", single, 255, 0},
        {"multi: 1 trailing byte", multiOf(2, {0}), CompressionType::Zstd, 1},
        {"multi: 3 trailing bytes", multiOf(2, {0, 0, 0}), CompressionType::Zstd, 1},
        {"multi: block overruns", overrun, CompressionType::Zstd, 1},
        {"multi: empty block", multiOf(1, {0, 0, 0, 0}), CompressionType::Zstd, 1},
        {"multi: 129 blocks", multiOf(129, {}), CompressionType::Zstd, 1},
        {"multi: total above the limit", bigClaims, CompressionType::Zstd, 1},
        {"multi: plain single form", single, CompressionType::Zstd, 1},
    };
    for (const Case& c : cases) {
        auto packet = Received(c.payload, c.type, c.flags);
        EXPECT_EQ(compressor->Decompress(packet), 0) << c.what;
        // The packet must be untouched even when some blocks expanded before the bad one was
        // found, so results may replace the payload only after all of it has passed.
        EXPECT_EQ(packet->compression, c.type) << c.what;
        EXPECT_EQ(packet->flags, c.flags) << c.what;
        EXPECT_EQ(PayloadOf(*packet), c.payload) << c.what;
    }
    auto many = Received(multiOf(128, {}), CompressionType::Zstd, 1);
    ASSERT_EQ(compressor->Decompress(many), 1) << "128 blocks are within the limit";
    EXPECT_EQ(many->payload->get_Length(), 128u * 3000u);
}

TEST(PacketCompressor, WorkItemArgumentsAndStoppingPool) {
    // The temporary compressor is gone after this statement, so the smart pointer alone must keep
    // the algorithm alive.
    Base::SmartPtr<CCompressionAlgorithm> zstd = CPacketCompressor().GetAlgorithm(CompressionType::Zstd);
    EXPECT_THROWS_MESSAGE(CPacketCompressor::CCompressionWorkItem(nullptr, 1, new Base::ByteArray(), 3),
                          u"Argument alg is NULL");
    EXPECT_THROWS_MESSAGE(CPacketCompressor::CCompressionWorkItem(zstd, 1, nullptr, 3),
                          u"Argument inputBuffer is NULL");
    const Bytes data = MixedData(5000);
    Base::SmartPtr<CPacketCompressor::CCompressionWorkItem> item =
        new CPacketCompressor::CCompressionWorkItem(zstd, 1, new Base::ByteArray(data.data(), 5000), 3);
    // The two events differ only in their second argument. With true the item gives up, returns 0
    // and sets no output; with false the same item can still be run and does the work.
    auto stopping = Platform::CEvent::Create(true, true);
    EXPECT_EQ(item->Execute(stopping), 0);
    EXPECT_FALSE(item->output);
    EXPECT_EQ(item->Execute(Platform::CEvent::Create(true, false)), 1);
    ASSERT_TRUE(item->output);
    EXPECT_EQ(Wire::GetU32(item->output->get_Data()), 5000u);
}

// The peer's stated sizes are judged while the blocks are cut, before any work is
// handed to the pool.
TEST(PacketCompressor, SplitBlocksJudgesTheClaims) {
    // Each block is 8 bytes long: a 4-byte claim and 4 filler bytes. The filler is never expanded
    // here, so only lengths and claims decide the result.
    auto multi = [](std::vector<std::uint32_t> claims) {
        Bytes p;
        for (std::uint32_t claim : claims) {
            PutU32(p, 8);
            PutU32(p, claim);
            PutU32(p, 0);
        }
        return p;
    };
    struct Case {
        const char* what;
        Bytes payload;
        std::size_t blocks;  // 0: refused
    };
    // The sum may reach MAX_FRAME_LENGTH but not pass it. 0xFFFFFFFF + 2 would wrap to 1 in 32
    // bits and look small, so the check must not rely on a wrapped sum. In the short block, length
    // 3 leaves no room for a 4-byte claim.
    const Case cases[] = {
        {"one block", multi({10}), 1},
        {"claims at the limit", multi({MAX_FRAME_LENGTH - 1, 1}), 2},
        {"claims past the limit", multi({MAX_FRAME_LENGTH, 1}), 0},
        {"claims wrapping 32 bits", multi({0xFFFFFFFF, 2}), 0},
        {"zero claim", multi({10, 0}), 0},
        {"128 blocks", multi(std::vector<std::uint32_t>(128, 1)), 128},
        {"129 blocks", multi(std::vector<std::uint32_t>(129, 1)), 0},
        {"block too short for its claim", Bytes{3, 0, 0, 0, 1, 2, 3}, 0},
        {"empty", Bytes{}, 0},
    };
    for (const Case& c : cases) {
        std::vector<CPacketCompressor::BlockRange> blocks;
        const bool ok = CPacketCompressor::SplitBlocks(c.payload.data(), c.payload.size(), blocks);
        EXPECT_EQ(ok, c.blocks != 0) << c.what;
        if (ok) {
            EXPECT_EQ(blocks.size(), c.blocks) << c.what;
        }
    }
}
