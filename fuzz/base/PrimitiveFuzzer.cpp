// Reads a peer's bytes as a mix of the wire's primitive values, counted strings and
// byte arrays, chosen by the bytes themselves, until the stream runs dry. Any read may
// refuse the input with an exception; none may read past it or allocate for a count
// that the bytes cannot back.
#include "base/ByteArray.h"
#include "base/Exception.h"
#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "base/WinTypes.h"

#include <cstddef>
#include <cstdint>

using namespace Base;

namespace {

void ReadOne(Stream* s, uint8_t kind) {
    switch (kind % 5) {
    case 0: { uint8_t v; ReadPrimitive(s, v); break; }
    case 1: { uint32_t v; ReadPrimitive(s, v); break; }
    case 2: { UINT64 v; ReadPrimitive(s, v); break; }
    case 3: { String v; ReadPrimitive(s, v); break; }
    default: {
        SmartPtr<ByteArray> bytes = new ByteArray();
        bytes->Deserialize(s);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    SmartPtr<MemoryStream> stream = new MemoryStream(data, static_cast<unsigned>(size));
    try {
        while (stream->get_Position() < stream->get_Length()) {
            uint8_t kind;
            ReadPrimitive(stream.get(), kind);
            ReadOne(stream.get(), kind);
        }
    } catch (Exception* e) {
        delete e;
    }
    return 0;
}
