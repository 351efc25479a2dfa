#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "remotedisplay/IClipboard.h"
#include "remotedisplay/RemoteDisplayTypes.h"

namespace RemoteDisplay {

// Clipboard text that crosses to the other PC. Immutable. Only Unicode text travels.
class CClipboardState : public virtual Base::Object {
public:
    // Data type Unicode text; text may be null.
    explicit CClipboardState(const Base::String& text);

    // The largest GetSize that is sent, and that a receiver accepts: 5,242,880 bytes.
    static constexpr ULONGLONG kMaxSize = 0x500000;

    ClipboardDataType get_DataType() const { return dataType_; }
    const Base::String& get_Text() const { return text_; }

    // 4 + 2 x length + 2 for a text that is neither null nor empty, else 4.
    ULONGLONG GetSize() const;
    // Whether GetSize is within kMaxSize, the limit on both sides.
    bool IsWithinLimit() const { return GetSize() <= kMaxSize; }

    // Puts the text on the clipboard (an empty text for a null one); 1 on success, 0
    // when the clipboard refused it. A null clipboard throws ArgumentNullException
    // "Argument clipboard is NULL".
    int SetToClipboard(IClipboard* clipboard) const;
    // The clipboard's current text, or null when it holds none.
    static Base::SmartPtr<CClipboardState> GetFromClipboard(IClipboard* clipboard);

    // Data type, then the text as a counted string; returns 1.
    int Serialize(Base::Stream* s) const;
    // Null for a data type other than Unicode text and for text over the limit; the
    // text's byte count is checked against the bytes that arrived before anything is
    // allocated. Short reads throw IOException "ReadPrimitive failed".
    static Base::SmartPtr<CClipboardState> Deserialize(Base::Stream* s);

private:
    ClipboardDataType dataType_ = ClipboardDataType::UnicodeText;
    Base::String text_;
};

} // namespace RemoteDisplay
