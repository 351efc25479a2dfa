#pragma once

typedef struct ZSTD_CCtx_s ZSTD_CCtx;
typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace Transports {

// One zstd compression and one decompression context per thread, each made the first
// time its thread needs it and kept for the thread's life: building a context costs
// far more than compressing a small payload, and a context must never be shared.
class CZstdContext {
public:
    // The calling thread's contexts.
    static CZstdContext& ForThisThread();

    // Null when the context cannot be created.
    ZSTD_CCtx* GetCompressionContext();
    ZSTD_DCtx* GetDecompressionContext();

    CZstdContext() = default;
    ~CZstdContext();
    CZstdContext(const CZstdContext&) = delete;
    CZstdContext& operator=(const CZstdContext&) = delete;

private:
    ZSTD_CCtx* compression_ = nullptr;
    ZSTD_DCtx* decompression_ = nullptr;
};

} // namespace Transports
