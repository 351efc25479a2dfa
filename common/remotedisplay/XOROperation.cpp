/*
 * XORs two buffers eight bytes at a time and leaves the remainder to the byte loop, which the
 * wider routines share.
 */
#include "remotedisplay/XOROperation.h"

#include <cstdint>
#include <cstring>

namespace RemoteDisplay {

void XORBytes(const unsigned char* src1, const unsigned char* src2, unsigned char* dst, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        dst[i] = static_cast<unsigned char>(src1[i] ^ src2[i]);
}

void CXOROperation::XOR(const unsigned char* src1, const unsigned char* src2, unsigned char* dst, unsigned count) {
    unsigned words = count / 8;
    // memcpy keeps the unaligned word accesses well defined; it compiles to plain loads.
    for (unsigned i = 0; i < words; ++i) {
        std::uint64_t a, b;
        std::memcpy(&a, src1 + 8 * i, 8);
        std::memcpy(&b, src2 + 8 * i, 8);
        // Byte order does not matter, since XOR never carries from one byte into another.
        a ^= b;
        std::memcpy(dst + 8 * i, &a, 8);
    }
    // For count 21, two words cover 16 bytes and XORBytes does the last 5.
    unsigned done = words * 8;
    XORBytes(src1 + done, src2 + done, dst + done, count - done);
}

} // namespace RemoteDisplay
