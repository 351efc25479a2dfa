/*
 * Gathers UTF-16 code units in one buffer that ToString reads without clearing, so appending can
 * go on afterwards.
 */
#include "base/StringBuilder.h"

#include "base/Exception.h"

namespace Base {

void StringBuilder::Append(const char16_t* value) {
    if (value == nullptr)
        Throw<ArgumentNullException>(u"value is NULL");
    text_ += value;
}

void StringBuilder::Append(char16_t c) { text_ += c; }

String StringBuilder::ToString() { return String::FromUtf16(text_); }

} // namespace Base
