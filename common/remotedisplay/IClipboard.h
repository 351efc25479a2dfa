#pragma once
#include "base/Object.h"
#include "base/String.h"

namespace RemoteDisplay {

// The local clipboard's text, as the clipboard exchange sees it. The captured side
// implements it over the X selections, the viewer over its window toolkit's clipboard.
class IClipboard : public virtual Base::Object {
public:
    // The clipboard's current Unicode text; a null string when it holds no text or
    // cannot be read.
    virtual Base::String GetText() = 0;
    // Replaces the clipboard's contents by text (empty for a null text); 1 on
    // success, 0 when the clipboard cannot be taken.
    virtual int SetText(const Base::String& text) = 0;
};

} // namespace RemoteDisplay
