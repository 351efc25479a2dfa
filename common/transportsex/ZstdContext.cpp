/*
 * Creates zstd contexts lazily for each thread and frees them when the thread ends.
 */
#include "transportsex/ZstdContext.h"

#include <zstd.h>

namespace Transports {

CZstdContext& CZstdContext::ForThisThread() {
    thread_local CZstdContext contexts;
    return contexts;
}

ZSTD_CCtx* CZstdContext::GetCompressionContext() {
    // A failed creation leaves the pointer null, so the next call tries again.
    if (compression_ == nullptr)
        compression_ = ZSTD_createCCtx();
    return compression_;
}

ZSTD_DCtx* CZstdContext::GetDecompressionContext() {
    if (decompression_ == nullptr)
        decompression_ = ZSTD_createDCtx();
    return decompression_;
}

CZstdContext::~CZstdContext() {
    // zstd's free functions accept null, so a context that was never made needs no check.
    ZSTD_freeCCtx(compression_);
    ZSTD_freeDCtx(decompression_);
}

} // namespace Transports
