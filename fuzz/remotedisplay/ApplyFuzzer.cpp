// Applies a peer's change set to a display state as the viewer does. The first byte
// picks the monitors' depth, the rest is the change set. Whatever the records say,
// every monitor keeps its size and a buffer of exactly its rows.
#include "FuzzSupport.h"
#include "ApplyTarget.h"

#include "remotedisplay/DisplayStateChanges.h"

using namespace RemoteDisplay;
using namespace RemoteDisplayFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Base::SmartPtr<CDisplayState> state = ApplyTarget(data[0]);
    Refusable([&] {
        Base::SmartPtr<CDisplayStateChanges> changes = CDisplayStateChanges::Deserialize(Stream(data + 1, size - 1).get());
        if (changes.IsNull())
            return;
        changes->Apply(state);
    });
    Base::SmartPtr<CDisplayState> fresh = ApplyTarget(data[0]);
    Require(state->get_MonitorStates()->get_Count() == fresh->get_MonitorStates()->get_Count());
    for (int i = 0; i < state->get_MonitorStates()->get_Count(); ++i) {
        Base::SmartPtr<CBitmapImage> image = state->get_MonitorStates()->get_Item(i)->get_Image();
        Require(image->IsSameSize(fresh->get_MonitorStates()->get_Item(i)->get_Image()) == 1);
    }
    return 0;
}
