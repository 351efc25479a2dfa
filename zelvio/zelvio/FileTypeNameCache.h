#pragma once
// File-type names as the file browser shows them.
#include "base/Dictionary.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

// The type name of a file by its extension ("PDF document" for .pdf), from the shared
// MIME database in the program's language; a type the database does not know is
// named after its extension in capitals ("XYZ File"; "File" for a name that ends in a
// dot). Both PCs' files are named by this PC's database, by name alone. Each
// lower-case extension is looked up once. UI thread only.
class CFileTypeNameCache : public virtual Base::Object {
public:
    CFileTypeNameCache();

    // Empty (not null) for a null or empty name and for a name without a dot; the
    // extension is the text from the last dot on.
    Base::String GetTypeName(const char16_t* fileName);

private:
    static Base::String LookUp(const Base::String& extension);

    Base::SmartPtr<Base::Dictionary<Base::String, Base::String>> names_;
};
