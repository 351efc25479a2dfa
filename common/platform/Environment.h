#pragma once
// A table of folder variables ("%CSIDL_PERSONAL%", "%LOCALAPPDATA%", ...) and the
// expansion of texts written with them.
#include "base/Dictionary.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

namespace Platform {

// Variable names are case-insensitive: they are stored folded to lower case. The
// table does not lock; it is filled during the platform start-up and afterwards
// only read, from any number of threads at once.
class CEnvironment : public virtual Base::Object {
public:
    CEnvironment();

    // The stored value, or a null String when the name is absent. A null name throws
    // ArgumentNullException "Name is NULL".
    Base::String GetVariable(const char16_t* name) const;

    // Expands value against this table and stores the result under the name; a null
    // value removes the name. A null name throws ArgumentNullException "Name is NULL".
    void SetVariable(const char16_t* name, const char16_t* value);

    // Replaces every %NAME% whose name is in the table by its stored value, which is
    // not expanded again. Everything else, a lone '%', "%%" and references to names
    // the table does not hold, stays as written, so an unexpanded reference is still
    // recognisable by its '%'. The second argument has no effect. A null source
    // throws ArgumentNullException "SourceStr is NULL".
    Base::String Expand(const char16_t* source, int reserved = 0) const;

    // Adds every NAME=value entry of the process environment, unexpanded; an entry
    // whose name is empty is skipped. Returns 0 when there is no environment block.
    int LoadProcessEnvironment();

    // The number of variables held.
    int get_Count() const;

private:
    Base::SmartPtr<Base::Dictionary<Base::String, Base::String>> variables_;
};

} // namespace Platform
