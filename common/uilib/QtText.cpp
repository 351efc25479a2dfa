/*
 * Converts strings through UTF-16 both ways.
 */
#include "uilib/QtText.h"

namespace UILib {

QString ToQString(const Base::String& text) { return ToQString(text.c_str()); }

// Reads up to the terminating null.
QString ToQString(const char16_t* text) { return text == nullptr ? QString() : QString::fromUtf16(text); }

// The length is passed along, so an embedded null does not end the text here.
Base::String FromQString(const QString& text) {
    return Base::String::FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

} // namespace UILib
