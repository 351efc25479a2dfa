/*
 * Shrinks packet payloads before sending and expands them on arrival, either as one block or as
 * several blocks worked on in parallel by a thread pool. Compress and Decompress choose the form,
 * build the new payload beside the old one and put it into the packet only once the work has
 * succeeded. The lock guards the algorithm cache and the pool pointer; it is not held while blocks
 * are processed. The parallel form needs StartPool first: without it Compress falls back to one
 * block, but a multi-block payload cannot be expanded.
 */
#include "transportsex/PacketCompressor.h"

#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "transportsex/SnappyCompressionAlgorithm.h"
#include "transportsex/WireBytes.h"
#include "transportsex/ZlibCompressionAlgorithm.h"
#include "transportsex/ZstdCompressionAlgorithm.h"

#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace Transports {

namespace {

constexpr std::size_t LengthPrefix = 4;

using WorkItems = Base::List<Base::SmartPtr<Platform::CQueueWorkItem>>;

// Running out of memory for a payload fails that packet, never the thread that
// carries it (the I/O thread expands, callers and dispatchers compress).
template <class F>
int NoThrow(F f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (Base::Exception* e) {
        delete e;
        return 0;
    }
}

void CheckPacket(const Base::SmartPtr<CPacket>& packet) {
    if (packet.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument packet is NULL");
}

} // namespace

CPacketCompressor::CPacketCompressor(unsigned processorCount)
    : processorCount_(processorCount != 0 ? processorCount : std::thread::hardware_concurrency()) {
    if (processorCount_ == 0)
        processorCount_ = 1;
}

CPacketCompressor::~CPacketCompressor() { StopPool(); }

// The lock covers both the lookup and the insertion, so two threads asking for a new type at once
// get the same object. An unknown type is stored as null too, and callers must test for that.
Base::SmartPtr<CCompressionAlgorithm> CPacketCompressor::GetAlgorithm(CompressionType type) {
    Base::ScopeLock hold(&lock_);
    Base::SmartPtr<CCompressionAlgorithm> algorithm;
    if (algorithms_->TryGetValue(type, algorithm))
        return algorithm;
    switch (type) {
    case CompressionType::Snappy: algorithm = new CSnappyCompressionAlgorithm(); break;
    case CompressionType::Zlib: algorithm = new CZlibCompressionAlgorithm(); break;
    case CompressionType::Zstd: algorithm = new CZstdCompressionAlgorithm(); break;
    default: break;
    }
    algorithms_->set_Item(type, algorithm);
    return algorithm;
}

int CPacketCompressor::StartPool() {
    Base::ScopeLock hold(&lock_);
    if (poolStarted_.load())
        return 1;
    // The pool object is made once and kept across stops and restarts.
    if (pool_.IsNull())
        pool_ = new Platform::CWorkerParallelPool();
    if (!pool_->Start(processorCount_)) {
        pool_->Stop();
        return 0;
    }
    // Set only after pool_ is assigned and running, because other methods test this flag without
    // the lock and then use pool_.
    poolStarted_ = 1;
    return 1;
}

void CPacketCompressor::StopPool() {
    Base::SmartPtr<Platform::CWorkerParallelPool> pool;
    {
        Base::ScopeLock hold(&lock_);
        // The exchange lets just one of several callers go on to stop the pool; the others, and a
        // call before any start, return at once. That is why the destructor can call this
        // unconditionally.
        if (!poolStarted_.exchange(0))
            return;
        pool = pool_;
    }
    // Stopping happens outside the lock, so GetAlgorithm and RunAll are not held up for as long as
    // it takes.
    pool->Stop();
}

int CPacketCompressor::IsPoolStarted() const { return poolStarted_.load(); }

// With 8 processors, 3145729 bytes give n = 3 and pieces of 1048576, 1048576 and 1048577. Below
// the threshold, or with a processor count of 0, n is raised to 1, which also keeps the divisions
// that follow from dividing by zero. The pieces add up to dataLength in each case.
std::vector<std::uint32_t> CPacketCompressor::PlanChunks(std::uint32_t dataLength, unsigned processorCount) {
    std::uint32_t n = dataLength / MultiBufferThreshold;
    if (n > processorCount)
        n = processorCount;
    if (n == 0)
        n = 1;
    std::vector<std::uint32_t> pieces(n, dataLength / n);
    pieces.back() += dataLength % n;
    return pieces;
}

Base::SmartPtr<Base::ByteArray> CPacketCompressor::CompressBlock(CCompressionAlgorithm& algorithm,
                                                                 const std::uint8_t* data, std::uint32_t length,
                                                                 int level) {
    // The block is allocated for the worst case plus the prefix and cut to its real size at the
    // end. The test below keeps that sum from wrapping to a tiny allocation.
    const unsigned bound = algorithm.GetMaxCompressedSize(length);
    if (bound > std::numeric_limits<unsigned>::max() - LengthPrefix)
        return nullptr;
    Base::SmartPtr<Base::ByteArray> block = new Base::ByteArray(bound + static_cast<unsigned>(LengthPrefix));
    Wire::PutU32(block->get_Data(), length);
    unsigned size = 0;
    if (!algorithm.Compress(block->get_Data() + LengthPrefix, bound, &size, data, length, level))
        return nullptr;
    // A block the receiver would refuse is no use; the data then goes out plain.
    if (size + LengthPrefix > MAX_FRAME_LENGTH)
        return nullptr;
    block->Resize(size + static_cast<unsigned>(LengthPrefix));
    return block;
}

Base::SmartPtr<Base::ByteArray> CPacketCompressor::DecompressBlock(CCompressionAlgorithm& algorithm,
                                                                   const std::uint8_t* block, std::size_t length) {
    if (block == nullptr || length < LengthPrefix)
        return nullptr;
    // The claimed size decides the allocation, so it is checked against the limit first.
    // DecompressBlockInto then confirms that the data really expands to that many bytes.
    const std::uint32_t expected = Wire::GetU32(block);
    if (expected == 0 || expected > MAX_FRAME_LENGTH)
        return nullptr;
    Base::SmartPtr<Base::ByteArray> data = new Base::ByteArray(expected);
    if (!DecompressBlockInto(algorithm, block, length, data->get_Data(), expected))
        return nullptr;
    return data;
}

bool CPacketCompressor::DecompressBlockInto(CCompressionAlgorithm& algorithm, const std::uint8_t* block,
                                            std::size_t length, std::uint8_t* out, std::uint32_t outLength) {
    if (block == nullptr || length < LengthPrefix || outLength == 0 || Wire::GetU32(block) != outLength)
        return false;
    unsigned size = 0;
    // The algorithm may write at most outLength bytes, and a result that is shorter counts as a
    // failure too, so the caller's range is either filled completely or reported as bad.
    return algorithm.Decompress(out, outLength, &size, block + LengthPrefix, static_cast<unsigned>(length - LengthPrefix)) &&
           size == outLength;
}

// Follows the choice made in UsesMultiBuffer and the sizes allocated in CompressBlock, so a change
// there must be repeated here. A length of 0 or above MAX_FRAME_LENGTH also gives 0.
std::uint64_t CPacketCompressor::GetCopyBound(CompressionType type, std::uint64_t length) {
    Base::SmartPtr<CCompressionAlgorithm> algorithm = GetAlgorithm(type);
    if (algorithm.IsNull() || length == 0 || length > MAX_FRAME_LENGTH)
        return 0;
    const auto data = static_cast<std::uint32_t>(length);
    const bool multi = poolStarted_.load() && processorCount_ > 1 && data >= MultiBufferThreshold;
    std::uint64_t blocks = 0;
    for (const std::uint32_t piece : PlanChunks(data, multi ? processorCount_ : 1))
        blocks += LengthPrefix + algorithm->GetMaxCompressedSize(piece);
    // The joined payload is made only when SavesEnough holds, which makes it shorter than the
    // plain data, so the plain length is enough to cover it.
    return blocks + (multi ? length : 0);
}

// For 3200 plain bytes the limit is 3200 - 100 = 3100. Below 32 bytes the division gives 0 and the
// first test would accept an equal size, so the second one demands a real reduction.
bool CPacketCompressor::SavesEnough(std::size_t plain, std::size_t compressed) {
    return compressed <= plain - plain / UsefulSavingDivisor && compressed < plain;
}

int CPacketCompressor::Compress(Base::SmartPtr<CPacket> packet, CompressionType type, int level) {
    CheckPacket(packet);
    if (packet->compression != CompressionType::None || packet->payload->get_Length() == 0)
        return 1;
    // Keeps the plain array alive after the packet's payload is replaced, so that it can be put
    // back if the saving turns out too small.
    const Base::SmartPtr<Base::ByteArray> plain = packet->payload;
    const std::uint8_t plainFlags = packet->flags;
    const int result = NoThrow([&] {
        return UsesMultiBuffer(*packet) ? CompressMultiBuffer(*packet, type, level)
                                        : CompressSingleBuffer(*packet, type, level);
    });
    // The compressed length includes the length prefixes, so their cost counts against the saving.
    // When CompressMultiBuffer has already declined to join its blocks, the payload is still the
    // plain one, the test fails and restoring it changes nothing.
    if (result && !SavesEnough(plain->get_Length(), packet->payload->get_Length())) {
        packet->payload = plain;
        packet->compression = CompressionType::None;
        packet->flags = plainFlags;
    }
    return result;
}

// The order of the tests matters: pool_ is null until the first start, and the flag is checked
// before the pool is used. With one processor there is nothing to gain from splitting.
bool CPacketCompressor::UsesMultiBuffer(const CPacket& packet) const {
    return poolStarted_.load() && processorCount_ > 1 && packet.payload->get_Length() >= MultiBufferThreshold &&
           pool_->IsStarted();
}

int CPacketCompressor::CompressSingleBuffer(CPacket& packet, CompressionType type, int level) {
    Base::SmartPtr<CCompressionAlgorithm> algorithm = GetAlgorithm(type);
    if (algorithm.IsNull())
        return 0;
    Base::SmartPtr<Base::ByteArray> block =
        CompressBlock(*algorithm, packet.payload->get_Data(), packet.payload->get_Length(), level);
    if (block.IsNull())
        return 0;
    packet.payload = block;
    packet.compression = type;
    return 1;
}

int CPacketCompressor::CompressMultiBuffer(CPacket& packet, CompressionType type, int level) {
    Base::SmartPtr<CCompressionAlgorithm> algorithm = GetAlgorithm(type);
    if (algorithm.IsNull())
        return 0;
    Base::SmartPtr<WorkItems> items = new WorkItems();
    std::size_t at = 0;
    for (std::uint32_t piece : PlanChunks(packet.payload->get_Length(), processorCount_)) {
        // The items read their own ranges of the shared payload in place, so the payload must not
        // change until RunAll returns.
        items->Add(new CCompressionWorkItem(algorithm, 1, packet.payload, at, piece, level));
        at += piece;
    }
    if (!RunAll(items))
        return 0;
    std::size_t total = 0;
    // Two blocks with outputs of 300 and 500 bytes take 304 + 504 = 808. The outputs already begin
    // with their chunk's length, so a chunk costs 8 bytes of prefixes in all.
    for (const auto& item : *items)
        total += LengthPrefix + static_cast<CCompressionWorkItem&>(*item).output->get_Length();
    if (total > MAX_FRAME_LENGTH)
        return 0;
    // Data that did not shrink enough goes plain: its blocks are not joined into a
    // second copy only to be thrown away.
    if (!SavesEnough(packet.payload->get_Length(), total))
        return 1;
    Base::SmartPtr<Base::ByteArray> payload = new Base::ByteArray(static_cast<unsigned>(total));
    std::uint8_t* out = payload->get_Data();
    // Items are joined in list order, which is the order of the data, whichever of them finished
    // first.
    for (const auto& item : *items) {
        Base::SmartPtr<Base::ByteArray>& output = static_cast<CCompressionWorkItem&>(*item).output;
        Wire::PutU32(out, output->get_Length());
        std::memcpy(out + LengthPrefix, output->get_Data(), output->get_Length());
        out += LengthPrefix + output->get_Length();
        output = nullptr;  // each block goes once it is joined
    }
    packet.payload = payload;
    packet.compression = type;
    packet.flags |= CPacket::MultiBufferFlag;
    return 1;
}

int CPacketCompressor::Decompress(Base::SmartPtr<CPacket> packet) {
    CheckPacket(packet);
    if (packet->compression == CompressionType::None)
        return 1;
    // An empty payload has no length prefix to read, so it is simply marked plain instead of
    // failing as a malformed block.
    if (packet->payload->get_Length() == 0) {
        packet->compression = CompressionType::None;
        return 1;
    }
    return (packet->flags & CPacket::MultiBufferFlag) ? DecompressMultiBuffer(packet)
                                                       : DecompressSingleBuffer(packet);
}

int CPacketCompressor::DecompressSingleBuffer(Base::SmartPtr<CPacket> packet) {
    CheckPacket(packet);
    // The type byte comes from the packet as it stands; a value without an algorithm gives null
    // and the call fails.
    Base::SmartPtr<CCompressionAlgorithm> algorithm = GetAlgorithm(static_cast<CompressionType>(packet->compression));
    if (algorithm.IsNull())
        return 0;
    return NoThrow([&] {
        Base::SmartPtr<Base::ByteArray> data =
            DecompressBlock(*algorithm, packet->payload->get_Data(), packet->payload->get_Length());
        if (data.IsNull())
            return 0;
        packet->payload = data;
        packet->compression = CompressionType::None;
        return 1;
    });
}

int CPacketCompressor::DecompressMultiBuffer(Base::SmartPtr<CPacket> packet) {
    CheckPacket(packet);
    Base::SmartPtr<CCompressionAlgorithm> algorithm = GetAlgorithm(static_cast<CompressionType>(packet->compression));
    // There is no fallback to expanding the blocks one after another: with the pool stopped this
    // returns 0 and the packet stays compressed.
    if (algorithm.IsNull() || !poolStarted_.load() || !pool_->IsStarted())
        return 0;
    return NoThrow([&] {
        const Base::SmartPtr<Base::ByteArray> compressed = packet->payload;
        const std::uint8_t* payload = compressed->get_Data();
        std::vector<BlockRange> blocks;
        if (!SplitBlocks(payload, compressed->get_Length(), blocks))
            return 0;
        // SplitBlocks has bounded the stated sizes, so the result can be sized first
        // and each chunk expanded straight into its place.
        std::size_t total = 0;
        for (const BlockRange& b : blocks)
            total += Wire::GetU32(payload + b.offset);
        Base::SmartPtr<Base::ByteArray> data = new Base::ByteArray(static_cast<unsigned>(total));
        Base::SmartPtr<WorkItems> items = new WorkItems();
        std::size_t at = 0;
        for (const BlockRange& b : blocks) {
            const std::uint32_t chunk = Wire::GetU32(payload + b.offset);
            // The position advances by the claimed sizes, so the items write to ranges that do not
            // overlap and need no lock among themselves. Chunks claiming 1048576 and 1048577 bytes
            // start at 0 and 1048576.
            items->Add(new CCompressionWorkItem(algorithm, 0, compressed, b.offset, b.length, 0, data, at, chunk));
            at += chunk;
        }
        if (!RunAll(items))
            return 0;
        // The new array is installed only after RunAll has found an output for each item, so a
        // partly filled array does not reach the packet. The flag is cleared along with the
        // compression byte, since a plain payload has no blocks.
        packet->payload = data;
        packet->compression = CompressionType::None;
        packet->flags &= static_cast<std::uint8_t>(~CPacket::MultiBufferFlag);
        return 1;
    });
}

std::uint64_t CPacketCompressor::GetExpandedLength(const CPacket& packet) {
    const std::uint8_t* payload = packet.payload->get_Data();
    const std::size_t length = packet.payload->get_Length();
    if (packet.compression == CompressionType::None)
        return length;
    // In the single-buffer form the stated size is returned as it is, without a check against
    // MAX_FRAME_LENGTH; DecompressBlock makes that check.
    if ((packet.flags & CPacket::MultiBufferFlag) == 0)
        return length >= LengthPrefix ? Wire::GetU32(payload) : 0;
    std::vector<BlockRange> blocks;
    if (!SplitBlocks(payload, length, blocks))
        return 0;
    std::uint64_t total = 0;
    for (const BlockRange& b : blocks)
        total += Wire::GetU32(payload + b.offset);
    return total;
}

// Here pos never exceeds length, so the subtractions cannot wrap, and the loop ends well only when
// the blocks fill the payload exactly. A first block length of 10 yields offset 4, length 10, and
// the next block length is read at 14. On failure the vector may already hold some blocks, so it
// must be ignored.
bool CPacketCompressor::SplitBlocks(const std::uint8_t* payload, std::size_t length, std::vector<BlockRange>& blocks) {
    if (payload == nullptr || length < LengthPrefix)
        return false;
    std::size_t pos = 0;
    std::uint64_t total = 0;
    while (pos < length) {
        // Tested before a block is read: exactly 128 blocks pass, and a single byte after them
        // fails.
        if (blocks.size() == MaxBlocks || length - pos < LengthPrefix)
            return false;
        const std::size_t blockLength = Wire::GetU32(payload + pos);
        pos += LengthPrefix;
        // The lower limit ensures that the four bytes of the claimed size can be read below.
        if (blockLength < LengthPrefix || blockLength > length - pos)
            return false;
        // Each block begins with the size its chunk claims; judge the claims before
        // anything is allocated for them.
        const std::uint32_t claimed = Wire::GetU32(payload + pos);
        total += claimed;
        if (claimed == 0 || total > MAX_FRAME_LENGTH)
            return false;
        blocks.push_back({pos, blockLength});
        pos += blockLength;
    }
    return true;
}

bool CPacketCompressor::RunAll(const Base::SmartPtr<WorkItems>& items) {
    Base::SmartPtr<Platform::CWorkerParallelPool> pool;
    {
        // The copied pointer keeps the pool object alive during the run, and the lock is released
        // before the work starts.
        Base::ScopeLock hold(&lock_);
        pool = pool_;
    }
    if (pool.IsNull() || !pool->ExecuteAll(items))
        return false;
    // A failed item is known only by its null output, so ExecuteAll succeeding is not enough.
    for (const auto& item : *items)
        if (static_cast<CCompressionWorkItem&>(*item).output.IsNull())
            return false;
    return true;
}

} // namespace Transports
