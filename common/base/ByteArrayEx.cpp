/*
 * Keeps the used-byte count within the array's length by lowering it before each base call that
 * may change the length, so a call that throws can leave it too low but never too high.
 */
#include "base/ByteArrayEx.h"

#include "base/Exception.h"

#include <algorithm>

namespace Base {

void ByteArrayEx::Allocate(unsigned size) {
    bytesUsed_ = 0;
    ByteArray::Allocate(size);
}

void ByteArrayEx::CopyFrom(const void* bytes, unsigned size) {
    bytesUsed_ = 0;
    ByteArray::CopyFrom(bytes, size);
}

void ByteArrayEx::Resize(unsigned size) {
    bytesUsed_ = std::min(bytesUsed_, size);
    ByteArray::Resize(size);
}

void ByteArrayEx::set_BytesUsed(unsigned count) {
    if (count > get_Length())
        Throw<ArgumentOutOfRangeException>(u"invalid bytes used");
    bytesUsed_ = count;
}

} // namespace Base
