// Counts in the wire form come from the peer. These tests run the readers under an
// allocation probe: a count that is not backed by bytes must be refused before any
// memory is asked for it.
#include "base/ByteArray.h"
#include "base/MemoryStream.h"
#include "base/Primitive.h"

#include "../ExpectThrow.h"
#include "AllocationProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Base::MemoryStream;

namespace {

constexpr std::size_t kLimit = 4096;

struct Hostile {
    const char* name;
    std::vector<unsigned char> wire; // the count, then what follows it
};

const Hostile kHostile[] = {
    {"0x7FFFFFFF", {0xFF, 0xFF, 0xFF, 0x7F, 'A', 0, 0, 0}},
    {"0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 'A', 0, 0, 0}},
    {"0x80000000", {0x00, 0x00, 0x00, 0x80, 'A', 0, 0, 0}},
    {"0x7FFFFFFE", {0xFE, 0xFF, 0xFF, 0x7F, 'A', 0, 0, 0}},
    {"10 with 6 left", {10, 0, 0, 0, 'A', 0, 'B', 0, 0, 0}},
};

} // namespace

TEST(HostileCount, StringIsRefusedBeforeAllocating) {
    std::vector<Hostile> cases(std::begin(kHostile), std::end(kHostile));
    cases.push_back({"odd count 3", {3, 0, 0, 0, 'A', 0, 'B', 0}});
    for (const Hostile& c : cases) {
        MemoryStream s(c.wire.data(), static_cast<unsigned>(c.wire.size()));
        Base::String value(u"untouched");
        AllocationProbe probe(kLimit);
        EXPECT_TRUE(Throws<Base::IOException>([&] { Base::ReadPrimitive(&s, value); }, u"ReadPrimitive failed"))
            << c.name;
        EXPECT_LE(probe.Largest(), kLimit) << c.name;
        EXPECT_EQ(s.get_Position(), 4) << c.name; // nothing read past the count
        EXPECT_TRUE(value == u"untouched") << c.name;
    }
}

TEST(HostileCount, ByteArrayIsRefusedBeforeAllocating) {
    for (const Hostile& c : kHostile) {
        MemoryStream s(c.wire.data(), static_cast<unsigned>(c.wire.size()));
        Base::ByteArray array(2);
        unsigned char* block = array.get_Data();
        {
            AllocationProbe probe(kLimit);
            EXPECT_EQ(array.Deserialize(&s), 0) << c.name;
            EXPECT_LE(probe.Largest(), kLimit) << c.name;
        }
        EXPECT_EQ(array.get_Data(), block) << c.name;
        EXPECT_EQ(array.get_Capacity(), 2u) << c.name;
    }
}

// The probe itself must catch a large request, or the tests above prove nothing.
TEST(HostileCount, ProbeCatchesLargeRequests) {
    AllocationProbe probe(kLimit);
    EXPECT_THROW(Base::ByteArray big(1u << 20), std::bad_alloc);
    EXPECT_EQ(probe.Largest(), 1u << 20);
}
