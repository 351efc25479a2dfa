/*
 * Forwards the shell's Adjust and Restore to a RemoteDisplay adjuster built on the given back end.
 */
#include "zelvio/DesktopSettingsAdjuster.h"

CDesktopSettingsAdjuster::CDesktopSettingsAdjuster(Base::SmartPtr<RemoteDisplay::ISystemSettingsBackend> backend)
    : adjuster_(backend) {}

int CDesktopSettingsAdjuster::Adjust() { return adjuster_.Adjust(); }

int CDesktopSettingsAdjuster::Restore() { return adjuster_.Restore(); }
