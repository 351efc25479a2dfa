// Reads clipboard text the peer sends. Accepted text is within the senders' limit.
#include "FuzzSupport.h"

#include "remotedisplay/ClipboardState.h"

using namespace RemoteDisplay;
using namespace RemoteDisplayFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Refusable([&] {
        Base::SmartPtr<CClipboardState> state = CClipboardState::Deserialize(Stream(data, size).get());
        if (state.IsNull())
            return;
        Require(state->IsWithinLimit());
        Require(state->get_DataType() == ClipboardDataType::UnicodeText);
    });
    return 0;
}
