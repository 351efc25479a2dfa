#pragma once
#include "remotedisplay/XOROperation.h"

namespace RemoteDisplay {

// 32-byte blocks with unaligned AVX2 loads and stores. Only for processors (and
// operating systems) with AVX2 enabled; CBitLogic makes that choice.
class CXOROperationAVX2 : public CXOROperation {
public:
    void XOR(const unsigned char* src1, const unsigned char* src2, unsigned char* dst, unsigned count) override;
};

} // namespace RemoteDisplay
