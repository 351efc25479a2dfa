#pragma once

namespace RemoteDisplay {

// The processor features that decide the XOR routine. Detect() asks the processor
// through the compiler's feature query, which reports AVX2 only when the operating
// system also saves the AVX register state; tests build any combination by hand.
class CCpuFeatureInfo {
public:
    CCpuFeatureInfo(bool sse2, bool avx2) : sse2_(sse2), avx2_(avx2) {}

    static CCpuFeatureInfo Detect();

    bool HasSSE2() const { return sse2_; }
    bool HasAVX2() const { return avx2_; }

private:
    bool sse2_;
    bool avx2_;
};

} // namespace RemoteDisplay
