#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"

namespace Base {

class Stream;

// A reference-counted block of bytes: `length` bytes in use out of `capacity`
// allocated, 32-byte aligned. Growth is explicit (Allocate, Resize, CopyFrom); shrinking
// never frees memory. Not thread-safe; arrays are handed between threads by SmartPtr
// once their writer is done.
class ByteArray : public virtual Object {
public:
    ByteArray() = default;
    // size bytes, not cleared.
    explicit ByteArray(unsigned size);
    // A copy of size bytes; null bytes with a non-zero size throws ArgumentNullException.
    ByteArray(const void* bytes, unsigned size);
    ~ByteArray() override;
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;

    unsigned char* get_Data() const noexcept { return data_; }
    unsigned get_Length() const noexcept { return length_; }
    unsigned get_Capacity() const noexcept { return capacity_; }

    // 0 <= index < length, else ArgumentOutOfRangeException "index is out of range".
    virtual unsigned char get_Bytes(int index) const;
    virtual void set_Bytes(int index, unsigned char value);

    // length = size; a block too small is replaced by one of exactly size bytes and the
    // contents are lost. A block large enough is kept with its contents.
    virtual void Allocate(unsigned size);
    // length = size; a block too small is replaced by one of exactly size bytes holding
    // the first min(old length, size) bytes.
    virtual void Resize(unsigned size);
    // Allocate(size), then a copy of size bytes (null bytes with a non-zero size throws
    // ArgumentNullException "Argument bytes is NULL").
    virtual void CopyFrom(const void* bytes, unsigned size);

    // Wire form: a 32-bit little-endian count, then the bytes.
    void Serialize(Stream* s) const;
    // Reads the wire form back. Returns 1 when all the bytes arrived, else 0. A count
    // larger than what the stream still holds is refused before anything is allocated,
    // so a hostile count costs nothing. A null stream throws ArgumentNullException.
    int Deserialize(Stream* s);

    // The UTF-8 bytes of text with its terminating NUL; null for a null text.
    static SmartPtr<ByteArray> FromString(const char16_t* text);

private:
    void Reallocate(unsigned size, unsigned keep);

    unsigned char* data_ = nullptr;
    unsigned length_ = 0;
    unsigned capacity_ = 0;
};

} // namespace Base
