// Reads a peer's full display state, then does what the viewer does with one: copies
// it, measures its desktop and writes it again.
#include "FuzzSupport.h"

#include "remotedisplay/DisplayState.h"

using namespace RemoteDisplay;
using namespace RemoteDisplayFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Refusable([&] {
        Base::SmartPtr<CDisplayState> state = CDisplayState::Deserialize(Stream(data, size).get());
        if (state.IsNull())
            return;
        Base::SmartPtr<CDisplayState> copy = state->Clone();
        copy->GetDesktopRect();
        Base::SmartPtr<Base::MemoryStream> out = new Base::MemoryStream();
        Require(copy->Serialize(out.get()) == 1);
    });
    return 0;
}
