/*
 * Turns a numeric control id into the decimal text used as its object name.
 */
#include "uilib/ControlName.h"

namespace UILib {

QString ControlName(UINT id) { return QString::number(id); }

} // namespace UILib
