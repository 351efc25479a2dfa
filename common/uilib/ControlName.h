#pragma once
#include "base/WinTypes.h"

#include <QString>

namespace UILib {

// Controls are found by id: a control's object name is its id in decimal.
QString ControlName(UINT id);

} // namespace UILib
