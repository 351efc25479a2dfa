#pragma once
// File-type icons by extension.
#include "base/Dictionary.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/Icon.h"

namespace Platform {

// Finds the icon of a file type from the shared MIME database and the icon theme,
// and caches it by lower-case extension (dot included); a type without an icon is
// cached as null too, so it is looked up once. Not locked: one thread uses a cache.
class CFileTypeIconCache : public virtual Base::Object {
public:
    CFileTypeIconCache();

    // The icon of the type that the extension (".pdf") names: the type's own icon,
    // else its generic one; null when the extension names no type or the theme has
    // neither icon. Not cached; a derived cache may supply its own.
    virtual Base::SmartPtr<CIcon> GetIcon(const char16_t* extension);

    // The cached icon of the file name's extension (from its last '.', lower-cased;
    // the empty text without a '.'), asking GetIcon the first time an extension is
    // seen. Null for a null or empty name.
    Base::SmartPtr<CIcon> GetIconForFileName(const char16_t* fileName);

    // The MIME type that the extension names by file name alone ("application/pdf"
    // for ".pdf"); null when it names none.
    static Base::String GetFileType(const char16_t* extension);

private:
    Base::SmartPtr<Base::Dictionary<Base::String, Base::SmartPtr<CIcon>>> icons_;
};

} // namespace Platform
