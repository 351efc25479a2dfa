#pragma once
#include "remotedisplay/XOROperation.h"

namespace RemoteDisplay {

// 16-byte blocks with unaligned SSE2 loads and stores. Only for processors with SSE2.
class CXOROperationSSE2 : public CXOROperation {
public:
    void XOR(const unsigned char* src1, const unsigned char* src2, unsigned char* dst, unsigned count) override;
};

} // namespace RemoteDisplay
