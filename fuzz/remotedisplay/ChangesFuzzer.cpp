// Reads a peer's change set. One that is accepted writes out a form that reads back to
// itself: the reader's only normalisations (pixel values beyond a packed depth's
// range, clipboard text cut at its first NUL or given its missing NUL) happen once.
#include "FuzzSupport.h"

#include "remotedisplay/DisplayStateChanges.h"

#include <cstring>

using namespace RemoteDisplay;
using namespace RemoteDisplayFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Refusable([&] {
        Base::SmartPtr<Base::MemoryStream> in = Stream(data, size);
        Base::SmartPtr<CDisplayStateChanges> changes = CDisplayStateChanges::Deserialize(in.get());
        if (changes.IsNull())
            return;
        changes->IsEmpty();
        Base::SmartPtr<Base::MemoryStream> out = new Base::MemoryStream();
        Require(changes->Serialize(out.get()) == 1);
        out->Seek(0, Base::SeekOrigin::Begin);
        Base::SmartPtr<CDisplayStateChanges> again = CDisplayStateChanges::Deserialize(out.get());
        Require(again && out->get_BytesLeft() == 0);
        Base::SmartPtr<Base::MemoryStream> second = new Base::MemoryStream();
        Require(again->Serialize(second.get()) == 1);
        Require(second->get_Length() == out->get_Length() &&
                std::memcmp(second->GetBuffer(), out->GetBuffer(), static_cast<size_t>(out->get_Length())) == 0);
    });
    return 0;
}
