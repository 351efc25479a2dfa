#pragma once
#include <cstdint>
#include <string_view>

namespace ZelvioLib {

// SipHash-2-4: a 64-bit hash of bytes under a 128-bit key. Under a key nobody outside
// the process knows (ProcessKey), no one can choose texts whose hashes meet, so a hash
// can stand for a text that someone else named (a file's name) in a table of them.
class CSipHash {
public:
    struct Key {
        std::uint64_t k0 = 0;  // the key's first 8 bytes, read little-endian
        std::uint64_t k1 = 0;
    };

    static std::uint64_t Of(std::string_view bytes, const Key& key);
    // Chosen at random, once a process.
    static const Key& ProcessKey();
};

} // namespace ZelvioLib
