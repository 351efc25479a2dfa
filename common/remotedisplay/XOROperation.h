#pragma once
#include "base/Object.h"

namespace RemoteDisplay {

// dst[i] = src1[i] ^ src2[i] for i below count, one byte at a time. The tail of every
// routine below. dst may be src1 or src2.
void XORBytes(const unsigned char* src1, const unsigned char* src2, unsigned char* dst, unsigned count);

// The portable XOR routine: 8-byte words, then the remaining bytes. Every subclass
// gives exactly the same bytes for every count and any alignment of the three
// pointers, and each block is read before it is written, so dst may be src1 or src2.
class CXOROperation : public virtual Base::Object {
public:
    virtual void XOR(const unsigned char* src1, const unsigned char* src2, unsigned char* dst, unsigned count);
};

} // namespace RemoteDisplay
