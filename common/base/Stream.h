#pragma once
#include "base/Object.h"
#include "base/SeekOrigin.h"
#include "base/WinTypes.h"

namespace Base {

// An abstract byte stream. A read returns how many bytes it stored; a short count is
// the only sign of the end. Length and position must be truthful: readers of counted
// data (strings, byte arrays) check a count against get_BytesLeft before they
// allocate for it.
class Stream : public virtual Object {
public:
    virtual int CanRead() const = 0;
    virtual int CanSeek() const = 0;
    virtual int CanWrite() const = 0;
    virtual INT64 get_Length() const = 0;
    virtual INT64 get_Position() const = 0;
    // Read(buffer, 0, count).
    virtual int Read(unsigned char* buffer, unsigned count);
    // Stores up to count bytes at buffer + offset; returns how many.
    virtual int Read(unsigned char* buffer, unsigned offset, unsigned count) = 0;
    // Write(buffer, 0, count).
    virtual void Write(const unsigned char* buffer, unsigned count);
    // Writes count bytes taken from buffer + offset.
    virtual void Write(const unsigned char* buffer, unsigned offset, unsigned count) = 0;
    virtual INT64 Seek(INT64 offset, SeekOrigin origin) = 0;
    virtual void Flush() = 0;
    virtual void Close() = 0;

    // The bytes between the position and the end, never negative.
    INT64 get_BytesLeft() const;
};

} // namespace Base
