/*
 * Carries Unicode text between a clipboard and a byte stream. GetFromClipboard wraps the text and
 * Serialize writes it; at the other end Deserialize rebuilds the object and SetToClipboard hands
 * its text to the clipboard. Serialize does not check the size limit itself, so a sender has to
 * ask IsWithinLimit first.
 */
#include "remotedisplay/ClipboardState.h"

#include "base/Exception.h"
#include "base/Primitive.h"

namespace RemoteDisplay {

CClipboardState::CClipboardState(const Base::String& text) : text_(text) {}

ULONGLONG CClipboardState::GetSize() const {
    if (text_.IsNullOrEmpty())
        return 4;
    // Widened before doubling, so a long text cannot overflow: "abc" gives 4 + 6 + 2 = 12, and
    // 2,621,437 characters reach kMaxSize exactly.
    return 4 + 2 * static_cast<ULONGLONG>(text_.get_Length()) + 2;
}

int CClipboardState::SetToClipboard(IClipboard* clipboard) const {
    if (clipboard == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument clipboard is NULL");
    return clipboard->SetText(text_.IsNull() ? Base::String(u"") : text_);
}

Base::SmartPtr<CClipboardState> CClipboardState::GetFromClipboard(IClipboard* clipboard) {
    if (clipboard == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument clipboard is NULL");
    Base::String text = clipboard->GetText();
    if (text.IsNull())
        return nullptr;
    return new CClipboardState(text);
}

int CClipboardState::Serialize(Base::Stream* s) const {
    Base::WritePrimitive(s, dataType_);
    Base::WritePrimitive(s, text_);
    return 1;
}

Base::SmartPtr<CClipboardState> CClipboardState::Deserialize(Base::Stream* s) {
    ClipboardDataType type{};
    Base::ReadPrimitive(s, type);
    // The text is still unread when this returns, so the stream stands just behind the type code.
    if (type != ClipboardDataType::UnicodeText)
        return nullptr;
    // The string reader refuses a count larger than the bytes that arrived.
    Base::String text;
    Base::ReadPrimitive(s, text);
    Base::SmartPtr<CClipboardState> state = new CClipboardState(text);
    // The sender never offers more; a peer that does is not obeyed.
    if (!state->IsWithinLimit())
        return nullptr;
    return state;
}

} // namespace RemoteDisplay
