#pragma once
#include "base/Object.h"
#include "base/String.h"

namespace Platform {

// One IProgress call on its way to a window (see CProgressHandler). It is owned by
// the message that carries it and deleted directly, never through SmartPtr.
class CProgressInfo : public virtual Base::Object {
public:
    enum : int { None = 0, TypeBegin = 1, TypeSetPosition = 2, TypeSetText = 3, TypeSetDetailText = 4, TypeFinish = 5 };

    int type = None;
    int value = 0;     // the total of Begin, the position of SetPosition
    Base::String text; // the text of SetText and SetDetailText; null for a null text
    int value2 = 0;    // the result of Finish
};

} // namespace Platform
