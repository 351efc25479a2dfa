#pragma once
// The folder settings that the folder-variable tables read their rows from.
#include "base/Dictionary.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

namespace Platform {

// A set of named folder settings, such as "Personal" or "AppData", each either a
// folder or marked as having no counterpart on this machine. A table row whose
// setting is missing falls back to the row's default; a row whose setting has no
// counterpart sets nothing, so its variable stays undefined and every path written
// with it stays unexpanded.
//
// A closed set treats every name it does not hold as having no counterpart; an open
// set treats it as missing. Names are case-insensitive.
class CFolderValues : public virtual Base::Object {
public:
    enum Result { Missing = 0, Found = 1, NoCounterpart = 2 };

    explicit CFolderValues(int closed);

    // Stores a folder under a name; a null folder marks the name as having no
    // counterpart. A null name throws ArgumentNullException "Argument name is NULL".
    void SetFolder(const char16_t* name, const char16_t* folder);

    // Found (folder set), Missing or NoCounterpart (folder untouched). A null name is
    // Missing.
    Result GetFolder(const char16_t* name, Base::String& folder) const;

private:
    int closed_;
    Base::SmartPtr<Base::Dictionary<Base::String, Base::String>> folders_;
};

} // namespace Platform
