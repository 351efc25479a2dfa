#pragma once
// Shared by the remote-display fuzz targets: a stream over the fuzzer's bytes, and the
// one rule every reader follows, that it may refuse input by an exception of the
// Base family and by nothing else.
#include "base/Exception.h"
#include "base/MemoryStream.h"
#include "base/SmartPtr.h"

#include <cstddef>
#include <cstdint>

namespace RemoteDisplayFuzz {

inline Base::SmartPtr<Base::MemoryStream> Stream(const uint8_t* data, size_t size) {
    if (size == 0)
        return new Base::MemoryStream();
    return new Base::MemoryStream(data, static_cast<unsigned>(size));
}

// Runs f; a Base exception is a refusal and is deleted.
template <class F>
void Refusable(F&& f) {
    try {
        f();
    } catch (Base::Exception* e) {
        delete e;
    }
}

// Aborts (a finding) unless the condition holds.
inline void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace RemoteDisplayFuzz
