#pragma once
#include "base/SmartPtr.h"
#include "remotedisplay/CpuFeatureInfo.h"
#include "remotedisplay/XOROperation.h"

namespace RemoteDisplay {

// The XOR of screen images, with the widest routine the processor offers: AVX2, else
// SSE2, else 8-byte words. The choice is made once, at construction, and never
// changes, so one instance serves every thread without a lock.
class CBitLogic : public virtual Base::Object {
public:
    // Chooses from the running processor's features.
    CBitLogic();
    // Chooses from the given features (tests).
    explicit CBitLogic(const CCpuFeatureInfo& features);

    // The XOR of count bytes, plus unchanged = 1 when every result byte is 0, else 0.
    // Works on 8-byte words whatever the processor; dst may be src1 or src2.
    virtual void XORAndCompare(const unsigned char* src1, const unsigned char* src2, unsigned char* dst,
                               unsigned count, int& unchanged);
    // The chosen routine; dst may be src1 or src2.
    virtual void XOR(const unsigned char* src1, const unsigned char* src2, unsigned char* dst, unsigned count);

    // The routine that was chosen.
    Base::SmartPtr<CXOROperation> get_Operation() const { return operation_; }

    // The process-wide instance that every image XOR uses, made on first use.
    static CBitLogic* GetInstance();

private:
    Base::SmartPtr<CXOROperation> operation_;
};

} // namespace RemoteDisplay
