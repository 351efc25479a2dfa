#pragma once
#include "base/ByteArray.h"
#include "base/Dictionary.h"
#include "base/List.h"
#include "base/Lock.h"
#include "platform/QueueWorkItem.h"
#include "platform/WorkerParallelPool.h"
#include "transportsex/CompressionAlgorithm.h"
#include "transportsex/Packet.h"
#include "transportsex/TransportTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Transports {

// Compresses outgoing call and response payloads and expands incoming ones, rewriting
// the packet's payload, compression byte and flags. Payload forms (little-endian):
//   single-buffer: u32 data length, then the compressed data;
//   multi-buffer (flags bit 0): blocks filling the payload, each a u32 block length L
//   and L bytes that are themselves a single-buffer form of one chunk. Chunks are the
//   data cut into n = min(length / 1 MiB, processors) (at least 1) consecutive pieces,
//   the last taking the remainder; they are compressed in parallel on the pool.
// A payload whose compressed form does not save at least 1/UsefulSavingDivisor of its
// length goes out plain: the receiver handles both forms, and expanding bytes that did
// not shrink only costs it time. A failure leaves the packet as it was. Expansion
// writes straight into the array that becomes the payload. It trusts no size the peer
// states:
// more than MaxBlocks blocks, or a chunk or total above MAX_FRAME_LENGTH, fails before
// anything is allocated for it.
class CPacketCompressor : public virtual Base::Object {
public:
    static constexpr std::uint32_t MultiBufferThreshold = 0x100000;
    static constexpr std::size_t MaxBlocks = 128;
    static constexpr std::uint32_t UsefulSavingDivisor = 32;

    // processorCount 0 asks the system (1 when it says 0).
    explicit CPacketCompressor(unsigned processorCount = 0);
    ~CPacketCompressor() override;

    // The shared algorithm object for types 1..3, made on first use; null for others.
    Base::SmartPtr<CCompressionAlgorithm> GetAlgorithm(CompressionType type);

    // 1 when the packet is compressed afterwards or was left alone (already compressed,
    // an empty payload, or data that did not shrink enough, which stays plain); 0 when
    // no algorithm exists or compression failed. A null packet throws
    // ArgumentNullException "Argument packet is NULL".
    int Compress(Base::SmartPtr<CPacket> packet, CompressionType type, int level);
    // 1 with the packet made plain (or already plain), 0 with it unchanged.
    // A null packet throws ArgumentNullException "Argument packet is NULL".
    int Decompress(Base::SmartPtr<CPacket> packet);
    int DecompressSingleBuffer(Base::SmartPtr<CPacket> packet);
    int DecompressMultiBuffer(Base::SmartPtr<CPacket> packet);

    // The pool of the multi-buffer form, one thread per processor; started by the
    // channel's Start and stopped by its Stop. StartPool returns 1 when started.
    int StartPool();
    void StopPool();
    int IsPoolStarted() const;
    unsigned GetProcessorCount() const { return processorCount_; }

    // The piece lengths of the multi-buffer form for this data length.
    static std::vector<std::uint32_t> PlanChunks(std::uint32_t dataLength, unsigned processorCount);
    // One single-buffer block of the bytes, or null when compression fails.
    static Base::SmartPtr<Base::ByteArray> CompressBlock(CCompressionAlgorithm& algorithm, const std::uint8_t* data,
                                                         std::uint32_t length, int level);
    // The bytes of one single-buffer block, or null when it is malformed, claims more
    // than MAX_FRAME_LENGTH or expands to another length than it claims.
    static Base::SmartPtr<Base::ByteArray> DecompressBlock(CCompressionAlgorithm& algorithm,
                                                           const std::uint8_t* block, std::size_t length);
    // Expands one single-buffer block into `out`, which must be exactly the size the
    // block states; false for a malformed block or another size.
    static bool DecompressBlockInto(CCompressionAlgorithm& algorithm, const std::uint8_t* block, std::size_t length,
                                    std::uint8_t* out, std::uint32_t outLength);
    // The most bytes compressing a payload of `length` bytes with `type` may hold at
    // once besides the payload: the compressed blocks and, in the multi-buffer form, the
    // payload they are joined into (made only when it saves enough). 0 without an
    // algorithm for the type.
    std::uint64_t GetCopyBound(CompressionType type, std::uint64_t length);
    // The bytes the packet's payload holds once expanded, as its stated sizes say,
    // without expanding anything: its own length when plain; 0 for a compressed payload
    // whose sizes cannot be read (its expansion fails).
    static std::uint64_t GetExpandedLength(const CPacket& packet);
    // Whether a compressed form of `compressed` bytes is worth sending for `plain` bytes.
    static bool SavesEnough(std::size_t plain, std::size_t compressed);

    struct BlockRange {
        std::size_t offset;  // of the block's bytes, after its length
        std::size_t length;
    };
    // Cuts a multi-buffer payload into its blocks without expanding anything; false for a
    // block that overruns the payload or is too short for its chunk's size, a tail too
    // short for a length, more than MaxBlocks blocks, a chunk that claims 0 bytes, or
    // claims that add up past MAX_FRAME_LENGTH.
    static bool SplitBlocks(const std::uint8_t* payload, std::size_t length, std::vector<BlockRange>& blocks);

    class CCompressionWorkItem;

private:
    int CompressSingleBuffer(CPacket& packet, CompressionType type, int level);
    int CompressMultiBuffer(CPacket& packet, CompressionType type, int level);
    bool UsesMultiBuffer(const CPacket& packet) const;
    // Runs the items on the pool; false when the pool refused or an item has no output.
    bool RunAll(const Base::SmartPtr<Base::List<Base::SmartPtr<Platform::CQueueWorkItem>>>& items);

    Base::Lock lock_;
    unsigned processorCount_;
    Base::SmartPtr<Platform::CWorkerParallelPool> pool_;
    std::atomic<int> poolStarted_{0};
    using Algorithms = Base::Dictionary<CompressionType, Base::SmartPtr<CCompressionAlgorithm>>;
    Base::SmartPtr<Algorithms> algorithms_{new Algorithms()};
};

// One chunk of a multi-buffer operation, run on the pool: mode 1 compresses the input
// into a single-buffer block, mode 0 expands such a block. `output` stays null when
// the pool is stopping, the input is empty or the work fails.
class CPacketCompressor::CCompressionWorkItem : public Platform::CQueueWorkItem {
public:
    // The whole input. "Argument alg is NULL", "Argument inputBuffer is NULL".
    CCompressionWorkItem(Base::SmartPtr<CCompressionAlgorithm> algorithm, int mode,
                         Base::SmartPtr<Base::ByteArray> input, int level);
    // The `length` bytes of `input` from `offset` on, read where they are. With a
    // `target`, an expansion writes its chunk straight into target's bytes from
    // `targetOffset` on (the block must state exactly the room left for it there) and
    // `output` becomes `target`.
    CCompressionWorkItem(Base::SmartPtr<CCompressionAlgorithm> algorithm, int mode,
                         Base::SmartPtr<Base::ByteArray> input, std::size_t offset, std::size_t length, int level,
                         Base::SmartPtr<Base::ByteArray> target = nullptr, std::size_t targetOffset = 0,
                         std::uint32_t targetLength = 0);

    int Execute(Base::SmartPtr<Platform::CEvent> cancelEvent) override;

    Base::SmartPtr<Base::ByteArray> output;
    Base::SmartPtr<CCompressionAlgorithm> algorithm;
    int mode;
    Base::SmartPtr<Base::ByteArray> input;
    int level;

private:
    Base::SmartPtr<Base::ByteArray> Run();

    std::size_t offset_ = 0;
    std::size_t length_ = 0;
    Base::SmartPtr<Base::ByteArray> target_;
    std::size_t targetOffset_ = 0;
    std::uint32_t targetLength_ = 0;
};

} // namespace Transports
