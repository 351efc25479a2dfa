// Reads an input event the viewer sends; an accepted event writes back to the bytes
// it was read from.
#include "FuzzSupport.h"

#include "remotedisplay/InputEvent.h"

#include <cstring>

using namespace RemoteDisplay;
using namespace RemoteDisplayFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Refusable([&] {
        Base::SmartPtr<Base::MemoryStream> in = Stream(data, size);
        Base::SmartPtr<CInputEvent> event = CInputEvent::Read(in.get());
        if (event.IsNull())
            return;
        Base::SmartPtr<Base::MemoryStream> out = new Base::MemoryStream();
        Require(event->Write(out.get()) == 1);
        Require(out->get_Length() == in->get_Position());
        Require(std::memcmp(out->GetBuffer(), data, static_cast<size_t>(out->get_Length())) == 0);
    });
    return 0;
}
