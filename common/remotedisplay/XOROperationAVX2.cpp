#include "remotedisplay/XOROperationAVX2.h"

#include <immintrin.h>

namespace RemoteDisplay {

__attribute__((target("avx2"))) void CXOROperationAVX2::XOR(const unsigned char* src1, const unsigned char* src2,
                                                            unsigned char* dst, unsigned count) {
    unsigned blocks = count / 32;
    for (unsigned i = 0; i < blocks; ++i) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src1 + 32 * i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src2 + 32 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * i), _mm256_xor_si256(a, b));
    }
    // Leaving the upper halves dirty would slow down the SSE code that runs next.
    _mm256_zeroupper();
    unsigned done = blocks * 32;
    XORBytes(src1 + done, src2 + done, dst + done, count - done);
}

} // namespace RemoteDisplay
