/*
 * XORs two buffers in 16-byte SSE2 registers and hands the remainder to the shared byte loop.
 */
#include "remotedisplay/XOROperationSSE2.h"

#include <emmintrin.h>

namespace RemoteDisplay {

// The target attribute enables SSE2 for this function alone, so the processor must be checked
// before it is called.
__attribute__((target("sse2"))) void CXOROperationSSE2::XOR(const unsigned char* src1, const unsigned char* src2,
                                                            unsigned char* dst, unsigned count) {
    unsigned blocks = count / 16;
    for (unsigned i = 0; i < blocks; ++i) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src1 + 16 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src2 + 16 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), _mm_xor_si128(a, b));
    }
    // For count 40, two blocks cover 32 bytes and 8 are left.
    unsigned done = blocks * 16;
    XORBytes(src1 + done, src2 + done, dst + done, count - done);
}

} // namespace RemoteDisplay
