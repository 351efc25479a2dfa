#pragma once
#include "base/WinTypes.h"

#include <QIcon>

namespace UILib {

// The picture behind a headless icon handle (Platform::CIconHandles): its theme
// icon, else its image file; a null icon for 0 or an unknown handle.
QIcon IconFromHandle(HICON handle);

} // namespace UILib
