/*
 * Settles the capture source in three steps, each taken only while the choice is still Automatic:
 * the caller's argument, then the environment, then a probe of the X server.
 */
#include "x11/DisplayWindowFactory.h"

#include "x11/DamageDisplayWindow.h"

#include <cstdlib>
#include <cstring>

namespace RemoteDisplay {

namespace {
CaptureSource FromEnvironment() {
    const char* value = std::getenv("QUOLVEX_CAPTURE");
    if (value && std::strcmp(value, "full") == 0) return CaptureSource::FullFrame;
    if (value && std::strcmp(value, "damage") == 0) return CaptureSource::Damage;
    // An unset variable and any other text, such as "Full" with a capital, leave the choice to the
    // probe.
    return CaptureSource::Automatic;
}
} // namespace

Base::SmartPtr<CGDIDisplayWindow> CDisplayWindowFactory::Create(CaptureSource source) {
    if (source == CaptureSource::Automatic) source = FromEnvironment();
    if (source == CaptureSource::Automatic) {
        auto probe = CX11Display::Open();
        source = CDamageDisplayWindow::IsSupported(probe.get()) ? CaptureSource::Damage : CaptureSource::FullFrame;
    }
    // A source named explicitly arrives here without the support probe.
    if (source == CaptureSource::Damage) return Base::SmartPtr<CGDIDisplayWindow>(new CDamageDisplayWindow());
    return Base::SmartPtr<CGDIDisplayWindow>(new CGDIDisplayWindow());
}

} // namespace RemoteDisplay
