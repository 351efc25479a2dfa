#pragma once
#include "base/Object.h"
#include "base/String.h"
#include "base/WinTypes.h"

#include <source_location>

namespace Base {

// Root of the exception family. Exceptions are created with new, stamped with the
// place they were thrown from, thrown by pointer and deleted by the handler that
// deals with them; they are never held by SmartPtr (the count stays 0), which is why
// the family derives from Object directly rather than virtually.
class Exception : public Object {
public:
    Exception() = default;
    explicit Exception(const String& message) : Message(message) {}
    ~Exception() override = default;

    // The message, for every class of the family.
    String ToString() override { return Message; }

    HRESULT HResult = 0;
    String Message;
    String Location; // "function (file:line)" once stamped
};

#define BASE_DECLARE_EXCEPTION(Name, Parent)                       \
    class Name : public Parent {                                   \
    public:                                                        \
        Name() = default;                                          \
        explicit Name(const String& message) : Parent(message) {}  \
        ~Name() override = default;                                \
    }

BASE_DECLARE_EXCEPTION(SystemException, Exception);
BASE_DECLARE_EXCEPTION(ArgumentException, SystemException);
BASE_DECLARE_EXCEPTION(ArgumentNullException, ArgumentException);
BASE_DECLARE_EXCEPTION(ArgumentOutOfRangeException, ArgumentException);
BASE_DECLARE_EXCEPTION(InvalidArgumentException, ArgumentException);
BASE_DECLARE_EXCEPTION(InvalidOperationException, SystemException);
BASE_DECLARE_EXCEPTION(IOException, SystemException);
BASE_DECLARE_EXCEPTION(KeyNotFoundException, SystemException);
BASE_DECLARE_EXCEPTION(IndexOutOfRangeException, SystemException);

#undef BASE_DECLARE_EXCEPTION

// Stamps Location as "function (file:line)" (a null function reads "null", a null
// file or line is empty) and, when log is true, writes the throw line to the
// process log. Returns the same pointer. Never throws a Base::Exception itself.
Exception* SetThrowLocation(Exception* exception, const char16_t* function, const char16_t* file,
                            const char16_t* line, bool log);
Exception* SetThrowLocation(Exception* exception, const std::source_location& where, bool log = true);

// The one way the system throws: allocate, stamp with the caller's location, log, throw.
//   Base::Throw<Base::ArgumentNullException>(u"Argument lock is NULL");
template <class E>
[[noreturn]] void Throw(const String& message, std::source_location where = std::source_location::current()) {
    throw static_cast<E*>(SetThrowLocation(new E(message), where, true));
}
template <class E>
[[noreturn]] void Throw(std::source_location where = std::source_location::current()) {
    throw static_cast<E*>(SetThrowLocation(new E(), where, true));
}

} // namespace Base
