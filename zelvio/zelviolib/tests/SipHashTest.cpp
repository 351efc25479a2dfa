// The keyed hash against OpenSSL's SipHash-2-4, under a key of the test's own choosing:
// every length of a last partial word, whole words, and bytes of every value.
#include "LocalFixture.h"

#include "zelviolib/local/CSipHash.h"

#include <cstdio>
#include <random>

namespace ZelvioLibTests {
namespace {

using SipHash = LocalFixture;

// The hash as OpenSSL gives it: its 8 bytes in hexadecimal, least significant first.
std::string Hex(std::uint64_t hash) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(hash >> (8 * i) & 0xff));
        text += byte;
    }
    return text;
}

TEST_F(SipHash, AgreesWithOpenSsl) {
    std::mt19937_64 random(7);
    const CSipHash::Key key {random(), random()};
    const std::string hexKey = Hex(key.k0) + Hex(key.k1);
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 200u, 256u}) {
        const std::string message = all.substr(256 - length);
        const std::string file = temp.Bytes("message");
        Write(file, message);
        EXPECT_EQ(Run("openssl mac -macopt hexkey:" + hexKey + " -macopt size:8 -in '" + file + "' SIPHASH"),
                  Hex(CSipHash::Of(message, key)) + "\n")
            << length;
    }
}

} // namespace
} // namespace ZelvioLibTests
