/*
 * Implements a seekable byte stream over one growable array. Read, Write and Seek share position_,
 * while the length is the array's bytesUsed, kept apart from the larger allocated size. Write
 * moves both forward and reallocates when the allocated size is too small; Seek stays within the
 * length, so it opens no gap before the next write.
 */
#include "base/MemoryStream.h"

#include "base/Exception.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Base {

namespace {

constexpr unsigned kInitialCapacity = 1024;
constexpr std::uint64_t kMaxLength = UINT32_MAX;
// Never hand back more than an int can say.
constexpr unsigned kMaxRead = INT32_MAX;

} // namespace

MemoryStream::MemoryStream() : storage_(MakeSmart<ByteArrayEx>(kInitialCapacity)) {}

MemoryStream::MemoryStream(const unsigned char* buffer, unsigned count) {
    if (buffer == nullptr)
        Throw<ArgumentNullException>(u"Argument buffer is NULL");
    if (count == 0)
        Throw<ArgumentNullException>(u"Argument count is NULL");
    storage_ = MakeSmart<ByteArrayEx>(count);
    storage_->CopyFrom(buffer, count);
    // The length is read from bytesUsed; position_ stays 0, so reading starts at the first byte.
    storage_->set_BytesUsed(count);
}

INT64 MemoryStream::get_Length() const { return storage_->get_BytesUsed(); }

int MemoryStream::Read(unsigned char* buffer, unsigned offset, unsigned count) {
    if (buffer == nullptr)
        Throw<ArgumentNullException>(u"Argument buffer is NULL");
    unsigned used = storage_->get_BytesUsed();
    // Without the comparison, a position past the used bytes would wrap to a huge unsigned count.
    unsigned left = position_ < used ? used - position_ : 0;
    // With 10 bytes used and position 8, a request for 5 yields 2; at the end it yields 0.
    unsigned n = std::min({count, left, kMaxRead});
    if (n == 0) return 0;
    std::memcpy(buffer + offset, storage_->get_Data() + position_, n);
    position_ += n;
    return static_cast<int>(n);
}

void MemoryStream::Write(const unsigned char* buffer, unsigned offset, unsigned count) {
    if (buffer == nullptr)
        Throw<ArgumentNullException>(u"Argument buffer is NULL");
    if (count == 0) return;
    // Summed in 64 bits, since a 32-bit sum could wrap and pass the limit check.
    std::uint64_t end = std::uint64_t{position_} + count;
    if (end > kMaxLength)
        Throw<ArgumentOutOfRangeException>(u"count");
    const unsigned char* source = buffer + offset;
    std::vector<unsigned char> copy;
    if (storage_->get_Length() < end) {
        // The source may lie in the block that growing frees.
        auto block = reinterpret_cast<std::uintptr_t>(storage_->get_Data());
        auto from = reinterpret_cast<std::uintptr_t>(source);
        // Tests whether the half-open ranges of source and block overlap, as when a caller writes
        // from GetBuffer().
        if (block != 0 && from < block + storage_->get_Capacity() && from + count > block) {
            copy.assign(source, source + count);
            source = copy.data();
        }
        // Doubling keeps repeated appends from reallocating each time: an end of 1025 asks for
        // 2050 bytes, capped at kMaxLength.
        storage_->Resize(static_cast<unsigned>(std::min(2 * end, kMaxLength)));
    }
    // When nothing grew, source may still overlap the destination, which memcpy does not allow.
    std::memmove(storage_->get_Data() + position_, source, count);
    position_ = static_cast<unsigned>(end);
    // Overwriting 3 bytes at position 2 of 10 moves the position to 5 and leaves the length at 10.
    if (storage_->get_BytesUsed() < position_)
        storage_->set_BytesUsed(position_);
}

INT64 MemoryStream::Seek(INT64 offset, SeekOrigin origin) {
    INT64 base = 0;
    switch (origin) {
    case SeekOrigin::Begin: base = 0; break;
    case SeekOrigin::Current: base = position_; break;
    case SeekOrigin::End: base = storage_->get_BytesUsed(); break;
    default: Throw<InvalidArgumentException>(u"origin");
    }
    INT64 target = 0;
    // A target equal to the length is accepted, so the next write appends.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > get_Length())
        Throw<ArgumentOutOfRangeException>(u"offset");
    position_ = static_cast<unsigned>(target);
    return target;
}

unsigned char* MemoryStream::GetBuffer() { return storage_->get_Data(); }

SmartPtr<ByteArrayEx> MemoryStream::GetStorage() { return storage_; }

// Later writes that fit the storage show through in the returned array; position_ is unchanged.
SmartPtr<ByteArray> MemoryStream::ToArray() {
    storage_->Resize(storage_->get_BytesUsed());
    return storage_;
}

} // namespace Base
