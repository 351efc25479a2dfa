#pragma once
#include "base/ByteArray.h"

namespace Base {

// A byte array that also records how many of its leading bytes hold data
// (`bytesUsed`, never more than the length). The memory stream keeps its bytes in one.
class ByteArrayEx : public virtual ByteArray {
public:
    explicit ByteArrayEx(unsigned size) : ByteArray(size) {}

    // bytesUsed = 0, then as ByteArray.
    void Allocate(unsigned size) override;
    void CopyFrom(const void* bytes, unsigned size) override;
    // bytesUsed = min(bytesUsed, size), then as ByteArray.
    void Resize(unsigned size) override;

    unsigned get_BytesUsed() const noexcept { return bytesUsed_; }
    // A count above the length throws ArgumentOutOfRangeException "invalid bytes used".
    void set_BytesUsed(unsigned count);

private:
    unsigned bytesUsed_ = 0;
};

} // namespace Base
