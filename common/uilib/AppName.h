#pragma once
#include "base/String.h"

namespace UILib {

// The application's name: the string table's title, else Qt's application name.
Base::String GetAppName();

} // namespace UILib
