/*
 * Finds a file-type icon in the platform cache, falls back to the theme's icon for the MIME
 * default type, and completes the result with a large handle. The helpers keep no state, so the
 * fallback is looked up again on each call that needs it.
 */
#include "zelvio/FileTypeIconCacheEx.h"

#include "platform/IconHandles.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace {

Base::String FromQString(const QString& text) {
    // QString's size counts UTF-16 units, as the view does: a character outside the BMP counts as
    // 2 in both.
    return Base::String::FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                       static_cast<std::size_t>(text.size())));
}

} // namespace

Base::SmartPtr<Platform::CIcon> CFileTypeIconCacheEx::GetIcon(const char16_t* extension) {
    if (Base::String::IsNullOrEmpty(extension))
        return nullptr;
    Base::SmartPtr<Platform::CIcon> icon = Platform::CFileTypeIconCache::GetIcon(extension);
    if (icon.IsNull())
        icon = GenericFileIcon();
    return icon.IsNull() ? icon : WithLargeHandle(icon);
}

// The icon of the database's default type, the one of every file it cannot name.
Base::SmartPtr<Platform::CIcon> CFileTypeIconCacheEx::GenericFileIcon() {
    QMimeType type = QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"));
    // The type's own icon name goes first, then the broader generic one; the first that loads
    // wins.
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (name.isEmpty())
            continue;
        Base::SmartPtr<Platform::CIcon> icon = Platform::CIcon::LoadIcon(FromQString(name), nullptr);
        if (!icon.IsNull())
            return icon;
    }
    return nullptr;
}

Base::SmartPtr<Platform::CIcon> CFileTypeIconCacheEx::WithLargeHandle(Base::SmartPtr<Platform::CIcon> icon) {
    if (icon->get_LargeHandle() != 0)
        return icon;
    // Two separate copies, so the new icon shares no handle with the one passed in.
    HICON small = Platform::CIconHandles::Copy(icon->get_Handle());
    HICON large = Platform::CIconHandles::Copy(icon->get_Handle());
    return Base::SmartPtr<Platform::CIcon>(new Platform::CIcon(small, large, 1));
}
