#pragma once
#include "base/SmartPtr.h"
#include "x11/GDIDisplayWindow.h"

namespace RemoteDisplay {

enum class CaptureSource { Automatic, FullFrame, Damage };

// Chooses how the screen is captured. Automatic takes damage-driven capture where the
// X server offers DAMAGE and XFIXES and full-frame capture elsewhere; the environment
// variable QUOLVEX_CAPTURE ("full" or "damage") overrides that choice, so that tests
// and benchmarks can run either source on the same server.
class CDisplayWindowFactory {
public:
    static Base::SmartPtr<CGDIDisplayWindow> Create(CaptureSource source = CaptureSource::Automatic);
};

} // namespace RemoteDisplay
