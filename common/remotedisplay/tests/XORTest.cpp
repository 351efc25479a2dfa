/*
 * Checks the XOR routines against the plain byte loop XORBytes, then checks which routine class
 * CBitLogic picks for given processor features, and last its comparing variant XORAndCompare. The
 * buffers come from RandomBytes with fixed seeds. Routines builds the list for the first test at
 * run time, so what that test covers depends on the processor it runs on.
 */
#include "remotedisplay/BitLogic.h"
#include "remotedisplay/XOROperationAVX2.h"
#include "remotedisplay/XOROperationSSE2.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <typeinfo>
#include <vector>

using namespace RemoteDisplay;
using Base::SmartPtr;

namespace {

struct Routine {
    const char* name;
    SmartPtr<CXOROperation> operation;
};

// The routines this processor can run; AVX2 only where the processor and the OS have it.
std::vector<Routine> Routines() {
    std::vector<Routine> routines = {{"plain", new CXOROperation()}, {"sse2", new CXOROperationSSE2()}};
    if (CCpuFeatureInfo::Detect().HasAVX2())
        routines.push_back({"avx2", new CXOROperationAVX2()});
    return routines;
}

// The same seed gives the same bytes on every run, so a failing count and offset can be
// reproduced. The cast keeps the low eight bits of each 32-bit value.
std::vector<unsigned char> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

} // namespace

// Every routine gives the byte-by-byte result for every count 0..1000 with the three
// pointers at independent offsets 0..31, writes nothing past count, and gives the
// same result in place (dst = src1 and dst = src2).
TEST(XOR, RoutinesAgreeForEveryCountAndOffset) {
    // The furthest index used is offset 31 + count 1000 = 1031, so 1064 bytes leave room to see a
    // write past the end.
    const std::size_t room = 1000 + 64;
    std::vector<unsigned char> a = RandomBytes(room, 1), b = RandomBytes(room, 2);
    for (const Routine& routine : Routines()) {
        SCOPED_TRACE(routine.name);
        for (unsigned offset = 0; offset < 32; ++offset) {
            // The factors 7 and 13 are odd, so each formula runs through 0..31 exactly once in a
            // different order: offset 1 goes with 10 and 18, offset 2 with 17 and 31.
            unsigned offset2 = (offset * 7 + 3) % 32, offsetDst = (offset * 13 + 5) % 32;
            for (unsigned count = 0; count <= 1000; ++count) {
                const unsigned char* src1 = a.data() + offset;
                const unsigned char* src2 = b.data() + offset2;
                // Both buffers start with the same filler, so comparing them whole also catches a
                // write before offsetDst or after the count.
                std::vector<unsigned char> expected(room, 0xAB), dst(room, 0xAB);
                XORBytes(src1, src2, expected.data() + offsetDst, count);
                routine.operation->XOR(src1, src2, dst.data() + offsetDst, count);
                if (dst != expected)
                    FAIL() << "count " << count << " offset " << offset;

                // Fresh copies for each count, because a and b must stay unchanged as sources for
                // the later rounds.
                std::vector<unsigned char> inPlace1(a), inPlace2(b);
                routine.operation->XOR(inPlace1.data() + offset, src2, inPlace1.data() + offset, count);
                routine.operation->XOR(src1, inPlace2.data() + offset2, inPlace2.data() + offset2, count);
                for (unsigned i = 0; i < count; ++i) {
                    unsigned char want = static_cast<unsigned char>(src1[i] ^ src2[i]);
                    if (inPlace1[offset + i] != want || inPlace2[offset2 + i] != want)
                        FAIL() << "in place: count " << count << " offset " << offset << " byte " << i;
                }
                if (inPlace1[offset + count] != a[offset + count])
                    FAIL() << "in place wrote past count " << count;
            }
        }
    }
}

// AVX2 wins whenever its flag is set, even with the SSE2 flag off, and the plain class is left
// when neither is set. Only the type of the chosen object is examined; the test runs no XOR on it.
TEST(XOR, ChoiceFollowsProcessorFeatures) {
    struct Case {
        bool sse2, avx2;
        // A type_info cannot be copied, so the case holds a reference; the object lives until the
        // program ends.
        const std::type_info& type;
    } cases[] = {
        {true, true, typeid(CXOROperationAVX2)},
        {false, true, typeid(CXOROperationAVX2)},
        {true, false, typeid(CXOROperationSSE2)},
        {false, false, typeid(CXOROperation)},
    };
    for (const Case& c : cases) {
        SmartPtr<CBitLogic> logic = new CBitLogic(CCpuFeatureInfo(c.sse2, c.avx2));
        SmartPtr<CXOROperation> chosen = logic->get_Operation();
        // The names are compared as strings, by content and not by address. On a mismatch the two
        // flags are printed, as "01" for the second case.
        EXPECT_EQ(std::string(typeid(*chosen.get()).name()), c.type.name()) << c.sse2 << c.avx2;
    }
    // The process-wide instance uses what this processor offers.
    CCpuFeatureInfo here = CCpuFeatureInfo::Detect();
    const std::type_info& expected = here.HasAVX2() ? typeid(CXOROperationAVX2)
                                     : here.HasSSE2() ? typeid(CXOROperationSSE2)
                                                      : typeid(CXOROperation);
    SmartPtr<CXOROperation> chosen = CBitLogic::GetInstance()->get_Operation();
    EXPECT_EQ(std::string(typeid(*chosen.get()).name()), expected.name());
}

TEST(XOR, CompareReportsWhetherAnythingChanged) {
    // Both flags off select the plain routine, so the result does not depend on the processor.
    CBitLogic logic(CCpuFeatureInfo(false, false));
    // The 0xFF filler and the -1 below are values the call must replace, so a call that writes
    // nothing fails.
    std::vector<unsigned char> a = RandomBytes(40, 3), b(a), dst(40, 0xFF);
    int unchanged = -1;
    logic.XORAndCompare(a.data(), b.data(), dst.data(), 40, unchanged);
    EXPECT_EQ(unchanged, 1);
    EXPECT_EQ(dst, std::vector<unsigned char>(40, 0));

    // A difference in the last byte of a count of 9 lies in the byte tail.
    b[8] ^= 0x10;
    logic.XORAndCompare(a.data(), b.data(), dst.data(), 9, unchanged);
    EXPECT_EQ(unchanged, 0);
    // a[8] ^ (a[8] ^ 0x10) leaves just the flipped bit, 0x10.
    EXPECT_EQ(dst[8], 0x10);

    // A difference inside a word, computed in place.
    b[8] = a[8];
    // Byte 8 is equal again, so byte 3 is the only difference in the nine bytes.
    b[3] ^= 1;
    logic.XORAndCompare(a.data(), b.data(), b.data(), 9, unchanged);
    EXPECT_EQ(unchanged, 0);
    EXPECT_EQ(b[3], 1);

    // A count of 0 finds no difference. The flag still holds 0 from the call before, so the 1 must
    // be written by this one.
    logic.XORAndCompare(a.data(), a.data(), dst.data(), 0, unchanged);
    EXPECT_EQ(unchanged, 1);
}
