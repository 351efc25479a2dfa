/*
 * Finds pictures and type names by asking the preferred source first and falling back when it
 * gives nothing. Fixed icons go through FromCache, with an id for the platform's cache and a theme
 * name for the fallback. Icons and type names for a file name come from the UI state's caches, or
 * else from static ones kept here.
 */
#include "filebrowser/CFileIcons.h"

#include "platform/FileTypeIconCache.h"
#include "platform/IconCache.h"
#include "platform/Platform.h"
#include "uilib/QtIcon.h"
#include "uilib/SystemIcon.h"
#include "zelvio/FileTypeIconCacheEx.h"
#include "zelvio/FileTypeNameCache.h"
#include "zelvio/UiState.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <QPixmap>
#include <QStyle>

using namespace ZelvioLib;

namespace {

// The UI state is asked on each call, so its cache is used as soon as it has one. The static cache
// is made by the first call that finds none and is then kept.
Base::SmartPtr<Platform::CFileTypeIconCache> IconCache() {
    if (CUiState* state = CUiState::Get(); state != nullptr && state->get_IconCache())
        return state->get_IconCache();
    static Base::SmartPtr<Platform::CFileTypeIconCache> own(new CFileTypeIconCacheEx());
    return own;
}

Base::SmartPtr<CFileTypeNameCache> NameCache() {
    if (CUiState* state = CUiState::Get(); state != nullptr && state->get_NameCache())
        return state->get_NameCache();
    static Base::SmartPtr<CFileTypeNameCache> own(new CFileTypeNameCache());
    return own;
}

QIcon StandardIcon(const char* themeName, QStyle::StandardPixmap fallback) {
    return UILib::CSystemIcon::FromTheme(QString::fromLatin1(themeName), fallback);
}

} // namespace

QIcon CFileIcons::FromCache(int id, const char* themeName) {
    if (Platform::CPlatform::GetStartupCount() > 0) {
        Base::SmartPtr<Platform::CPlatform> platform = Platform::CPlatform::GetPlatform();
        if (platform && platform->get_IconCache()) {
            QIcon icon = UILib::IconFromHandle(Platform::CIcon::HandleOf(platform->get_IconCache()->GetIcon(id)));
            if (!icon.isNull())
                return icon;
        }
    }
    // Id 1 and the drive ids 17 to 21 fall back to the folder picture; id 2, which File passes,
    // gets the file picture.
    const bool folderLike = id == 1 || (id >= 17 && id <= 21);
    return StandardIcon(themeName, folderLike ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

QIcon CFileIcons::Folder() { return FromCache(1, "folder"); }

QIcon CFileIcons::File() { return FromCache(2, "text-x-generic"); }

QIcon CFileIcons::Drive(DWORD driveType) {
    switch (driveType) {
    case DRIVE_REMOVABLE:
        return FromCache(20, "drive-removable-media");
    case DRIVE_REMOTE:
        return FromCache(18, "folder-remote");
    case DRIVE_CDROM:
        return FromCache(19, "drive-optical");
    case DRIVE_RAMDISK:
        return FromCache(21, "drive-harddisk");
    default:
        return FromCache(17, "drive-harddisk");
    }
}

QIcon CFileIcons::ForFileName(const Base::String& fileName) {
    QIcon icon = UILib::IconFromHandle(Platform::CIcon::HandleOf(IconCache()->GetIconForFileName(fileName)));
    return icon.isNull() ? File() : icon;
}

Base::String CFileIcons::TypeName(const Base::String& fileName, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return NameCache()->GetLinkTypeName();
    return NameCache()->GetTypeName(fileName);
}

QIcon CFileIcons::Dimmed(const QIcon& icon) {
    QIcon dimmed;
    // The disabled rendering is stored as the new icon's normal pixmap, so an entry looks dimmed
    // while its item stays enabled.
    for (int size : {16, 32, 48})
        dimmed.addPixmap(icon.pixmap(size, size, QIcon::Disabled));
    return dimmed;
}
