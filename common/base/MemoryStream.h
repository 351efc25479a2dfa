#pragma once
#include "base/ByteArrayEx.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"

namespace Base {

// A growable stream over a ByteArrayEx whose bytesUsed is the stream's length. Reads
// stop at the end; writes overwrite in the middle and extend at the end, growing the
// storage to twice the write's end. A stream holds at most 4 GiB - 1 bytes. Not
// thread-safe.
class MemoryStream : public virtual Stream, public virtual Object {
public:
    // Empty, with 1024 bytes of storage.
    MemoryStream();
    // Reads from a copy of count bytes. A null buffer throws ArgumentNullException
    // "Argument buffer is NULL", a count of 0 "Argument count is NULL".
    MemoryStream(const unsigned char* buffer, unsigned count);

    int CanRead() const override { return 1; }
    int CanSeek() const override { return 1; }
    int CanWrite() const override { return 1; }
    INT64 get_Length() const override;
    INT64 get_Position() const override { return position_; }

    using Stream::Read;
    using Stream::Write;
    int Read(unsigned char* buffer, unsigned offset, unsigned count) override;
    // A write that would end past 4 GiB - 1 throws ArgumentOutOfRangeException "count"
    // and changes nothing.
    void Write(const unsigned char* buffer, unsigned offset, unsigned count) override;
    // Origin not Begin, Current or End: InvalidArgumentException "origin"; a target
    // before the start or past the end: ArgumentOutOfRangeException "offset".
    INT64 Seek(INT64 offset, SeekOrigin origin) override;
    void Flush() override {}
    void Close() override {}

    // The first stored byte; valid until a write grows the storage.
    virtual unsigned char* GetBuffer();
    virtual SmartPtr<ByteArrayEx> GetStorage();
    // Trims the storage to the stream's length and hands it over, without a copy: the
    // array is the stream's own storage.
    virtual SmartPtr<ByteArray> ToArray();

private:
    SmartPtr<ByteArrayEx> storage_;
    unsigned position_ = 0;
};

} // namespace Base
