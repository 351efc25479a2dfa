#include "base/ByteArray.h"

#include "base/Exception.h"
#include "base/Primitive.h"
#include "base/Stream.h"
#include "base/String.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace Base {

namespace {

constexpr std::size_t kAlignment = 32;
// Blocks smaller than this (a call's parameters, most answers) come from the plain
// allocator, moved up to the next 32-byte boundary inside a block 32 bytes larger, the
// distance kept in the byte before: the allocator's aligned path takes its arena's lock
// and splits a larger chunk on every call, several times the cost of a plain one.
// Larger blocks are allocated aligned, of exactly their size.
constexpr std::size_t kOffsetBlockBytes = 1024;

unsigned char* AllocateBlock(unsigned size) {
    if (size >= kOffsetBlockBytes)
        return static_cast<unsigned char*>(::operator new(size, std::align_val_t{kAlignment}));
    auto* const raw = static_cast<unsigned char*>(::operator new(size + kAlignment));
    const std::size_t distance = kAlignment - reinterpret_cast<std::uintptr_t>(raw) % kAlignment;  // 1 to 32
    unsigned char* const block = raw + distance;
    block[-1] = static_cast<unsigned char>(distance);
    return block;
}

// `size` is the size the block was allocated with.
void FreeBlock(unsigned char* block, unsigned size) noexcept {
    if (block == nullptr)
        return;
    if (size >= kOffsetBlockBytes)
        ::operator delete(block, std::align_val_t{kAlignment});
    else
        ::operator delete(block - block[-1]);
}

} // namespace

ByteArray::ByteArray(unsigned size) { Reallocate(size, 0); }

ByteArray::ByteArray(const void* bytes, unsigned size) { ByteArray::CopyFrom(bytes, size); }

ByteArray::~ByteArray() { FreeBlock(data_, capacity_); }

unsigned char ByteArray::get_Bytes(int index) const {
    if (index < 0 || static_cast<unsigned>(index) >= length_)
        Throw<ArgumentOutOfRangeException>(u"index is out of range");
    return data_[index];
}

void ByteArray::set_Bytes(int index, unsigned char value) {
    if (index < 0 || static_cast<unsigned>(index) >= length_)
        Throw<ArgumentOutOfRangeException>(u"index is out of range");
    data_[index] = value;
}

// Replaces the block by one of exactly size bytes holding its first keep bytes.
// The new block is allocated first, so a failure leaves the array as it was.
void ByteArray::Reallocate(unsigned size, unsigned keep) {
    unsigned char* block = size != 0 ? AllocateBlock(size) : nullptr;
    if (keep != 0) std::memcpy(block, data_, keep);
    FreeBlock(data_, capacity_);
    data_ = block;
    capacity_ = size;
    length_ = size;
}

void ByteArray::Allocate(unsigned size) {
    if (capacity_ < size)
        Reallocate(size, 0);
    length_ = size;
}

void ByteArray::Resize(unsigned size) {
    if (capacity_ < size)
        Reallocate(size, std::min(length_, size));
    length_ = size;
}

void ByteArray::CopyFrom(const void* bytes, unsigned size) {
    if (bytes == nullptr && size != 0)
        Throw<ArgumentNullException>(u"Argument bytes is NULL");
    Allocate(size);
    if (size != 0) std::memmove(data_, bytes, size);
}

void ByteArray::Serialize(Stream* s) const {
    WritePrimitive<DWORD>(s, length_);
    if (length_ != 0) s->Write(data_, length_);
}

int ByteArray::Deserialize(Stream* s) {
    if (s == nullptr)
        Throw<ArgumentNullException>(u"Argument s is NULL");
    DWORD count = 0;
    if (s->Read(reinterpret_cast<unsigned char*>(&count), sizeof(count)) != static_cast<int>(sizeof(count)))
        return 0;
    if (static_cast<INT64>(count) > s->get_BytesLeft())
        return 0;
    Allocate(count);
    for (unsigned done = 0; done < count;) {
        int got = s->Read(data_, done, count - done);
        if (got <= 0 || static_cast<unsigned>(got) > count - done) return 0;
        done += static_cast<unsigned>(got);
    }
    return 1;
}

SmartPtr<ByteArray> ByteArray::FromString(const char16_t* text) {
    if (text == nullptr) return nullptr;
    std::string utf8 = String(text).ToUtf8();
    if (utf8.size() >= UINT32_MAX) return nullptr;
    // c_str() supplies the terminating NUL.
    return MakeSmart<ByteArray>(utf8.c_str(), static_cast<unsigned>(utf8.size() + 1));
}

} // namespace Base
