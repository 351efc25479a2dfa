#pragma once
// File-type icons as the file browser shows them.
#include "platform/FileTypeIconCache.h"

// The file browser's icon cache: like the platform's, except that every extension
// gets an icon, as a file manager shows one for every file: a type that the shared
// MIME database does not know gets the icon of a generic file. Each icon has a small
// and a large handle (the large one a copy of the small one where the theme has no
// larger picture). A name without an extension still gets no icon. UI thread only.
class CFileTypeIconCacheEx : public Platform::CFileTypeIconCache {
public:
    CFileTypeIconCacheEx() = default;

    // Null for a null or empty extension, or when the theme has no picture at all.
    Base::SmartPtr<Platform::CIcon> GetIcon(const char16_t* extension) override;

private:
    static Base::SmartPtr<Platform::CIcon> GenericFileIcon();
    static Base::SmartPtr<Platform::CIcon> WithLargeHandle(Base::SmartPtr<Platform::CIcon> icon);
};
