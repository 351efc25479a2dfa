#pragma once
// Placeholder until the formatter lands: returns the format text unchanged.
namespace Base {
template <class... Args>
String String::Format(const char16_t* format, const Args&...) {
    return String(format);
}
} // namespace Base
