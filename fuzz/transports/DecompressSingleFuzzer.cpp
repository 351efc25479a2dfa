// The single-buffer form: a 32-bit length, then one compressed block.
#include "DecompressFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return TransportsFuzz::ExpandOnce(data, size, false);
}
