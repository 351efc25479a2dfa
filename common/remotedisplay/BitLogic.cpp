/*
 * XORs byte buffers, either through an operation object picked at construction or, when the caller
 * must also learn whether anything differed, in a word loop of its own. The default constructor
 * detects the processor's features and passes them to the other one, which picks the operation.
 */
#include "remotedisplay/BitLogic.h"

#include "remotedisplay/XOROperationAVX2.h"
#include "remotedisplay/XOROperationSSE2.h"

#include <cstdint>
#include <cstring>

namespace RemoteDisplay {

namespace {

CXOROperation* ChooseOperation(const CCpuFeatureInfo& features) {
    // Asked first because processors with AVX2 have SSE2 as well; the other order would never
    // reach the wider routine.
    if (features.HasAVX2())
        return new CXOROperationAVX2();
    if (features.HasSSE2())
        return new CXOROperationSSE2();
    return new CXOROperation();
}

} // namespace

CBitLogic::CBitLogic() : CBitLogic(CCpuFeatureInfo::Detect()) {}

CBitLogic::CBitLogic(const CCpuFeatureInfo& features) : operation_(ChooseOperation(features)) {}

void CBitLogic::XORAndCompare(const unsigned char* src1, const unsigned char* src2, unsigned char* dst,
                              unsigned count, int& unchanged) {
    std::uint64_t any = 0;
    unsigned words = count / 8;
    for (unsigned i = 0; i < words; ++i) {
        std::uint64_t a, b;
        // memcpy allows unaligned buffers, and both words are loaded before the store, so dst may
        // be a source.
        std::memcpy(&a, src1 + 8 * i, 8);
        std::memcpy(&b, src2 + 8 * i, 8);
        a ^= b;
        any |= a;
        std::memcpy(dst + 8 * i, &a, 8);
    }
    // The bytes left over: for count = 21, two words cover 0 to 15 and this loop does 16 to 20.
    for (unsigned i = words * 8; i < count; ++i) {
        dst[i] = static_cast<unsigned char>(src1[i] ^ src2[i]);
        any |= dst[i];
    }
    // A count of 0 also gives 1, as no byte differed.
    unchanged = any == 0 ? 1 : 0;
}

void CBitLogic::XOR(const unsigned char* src1, const unsigned char* src2, unsigned char* dst, unsigned count) {
    operation_->XOR(src1, src2, dst, count);
}

CBitLogic* CBitLogic::GetInstance() {
    // Held for the life of the process; made thread-safely on first use.
    static Base::SmartPtr<CBitLogic> instance(new CBitLogic());
    return instance.get();
}

} // namespace RemoteDisplay
