/*
 * Hashes text to 64 bits: Of starts a State from the key, absorbs the bytes in 8-byte words and a
 * closing word that carries the length, then folds the four state words into one.
 */
#include "zelviolib/local/CSipHash.h"

#include <random>

namespace ZelvioLib {
namespace {

// bits must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t Rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct State {
    std::uint64_t v0, v1, v2, v3;

    void Rounds(int count) {
        for (int i = 0; i < count; ++i) {
            v0 += v1;
            v1 = Rotate(v1, 13) ^ v0;
            v0 = Rotate(v0, 32);
            v2 += v3;
            v3 = Rotate(v3, 16) ^ v2;
            v0 += v3;
            v3 = Rotate(v3, 21) ^ v0;
            v2 += v1;
            v1 = Rotate(v1, 17) ^ v2;
            v2 = Rotate(v2, 32);
        }
    }
    void Absorb(std::uint64_t word) {
        v3 ^= word;
        Rounds(2);
        v0 ^= word;
    }
};

// Up to 8 bytes as one little-endian word.
std::uint64_t Word(const unsigned char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
        word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return word;
}

} // namespace

std::uint64_t CSipHash::Of(std::string_view bytes, const Key& key) {
    State state {key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
                 key.k1 ^ 0x7465646279746573ull};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8)
        state.Absorb(Word(data + at, 8));
    // The 0 to 7 bytes left over share the last word with the length, whose low 8 bits take the
    // top byte. For 11 bytes, whole is 8, the three left fill bits 0 to 23 and 11 goes into bits
    // 56 to 63.
    state.Absorb(Word(data + whole, bytes.size() - whole) | static_cast<std::uint64_t>(bytes.size()) << 56);
    state.v2 ^= 0xff;
    state.Rounds(4);
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

const CSipHash::Key& CSipHash::ProcessKey() {
    // Made by the first call, once even when threads race; hashes under it do not compare across
    // processes.
    static const Key key = [] {
        std::random_device device;
        const auto word = [&] { return static_cast<std::uint64_t>(device()) << 32 | device(); };
        return Key {word(), word()};
    }();
    return key;
}

} // namespace ZelvioLib
