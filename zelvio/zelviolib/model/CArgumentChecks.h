#pragma once
#include "base/Exception.h"
#include "base/String.h"

namespace ZelvioLib {

// The argument checks of the file operations' constructors, usable in member
// initialisers: each returns its argument or throws ArgumentNullException with the
// given message (stamped with the caller's place).
class CArgumentChecks {
public:
    CArgumentChecks() = delete;

    // A null pointer or smart pointer.
    template <class T>
    static T NotNull(T value, const char16_t* message, std::source_location where = std::source_location::current()) {
        if (value == nullptr)
            Base::Throw<Base::ArgumentNullException>(message, where);
        return value;
    }
    // A null or empty text.
    static const char16_t* NotEmpty(const char16_t* text, const char16_t* message,
                                    std::source_location where = std::source_location::current()) {
        if (Base::String::IsNullOrEmpty(text))
            Base::Throw<Base::ArgumentNullException>(message, where);
        return text;
    }
};

} // namespace ZelvioLib
