#pragma once
// File-type names as the file browser shows them.
#include "base/Dictionary.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

// The type name of a file by its extension ("PDF document" for .pdf), from the shared
// MIME database in the program's language; a type the database does not know by its
// name (".xyz", ".bin", a name that ends in a dot) reads as the database's generic
// description of data ("unknown", "inconnu"), and only without a database as the
// extension in capitals ("XYZ File"). A name without an extension (no dot, or only a
// leading one: ".bashrc") is named by the database's patterns for whole names
// ("Makefile"), else as a type the database does not know. Both PCs' files are named
// by this PC's database, by name alone. Each lower-case extension, and each whole name
// without one, is looked up once. UI thread only.
class CFileTypeNameCache : public virtual Base::Object {
public:
    CFileTypeNameCache();

    // Empty (not null) for a null or empty name; the extension is the text from the
    // last dot on.
    Base::String GetTypeName(const char16_t* fileName);
    // The type name of a symbolic link ("symbolic link"), whatever its name.
    Base::String GetLinkTypeName();

private:
    static Base::String LookUp(const Base::String& extension);
    static Base::String LookUpWholeName(const Base::String& name);
    static Base::String UnknownTypeName(const Base::String& extension);

    Base::SmartPtr<Base::Dictionary<Base::String, Base::String>> names_;
};
