#pragma once
// Text between the program's strings and Qt's.
#include "base/String.h"

#include <QString>

namespace UILib {

// A null string gives a null QString.
QString ToQString(const Base::String& text);
QString ToQString(const char16_t* text);
Base::String FromQString(const QString& text);

} // namespace UILib
