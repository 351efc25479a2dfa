// The multi-buffer form: blocks, each a 32-bit length and a single-buffer form of one
// chunk, expanded in parallel on the compressor's pool.
#include "DecompressFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return TransportsFuzz::ExpandOnce(data, size, true);
}
