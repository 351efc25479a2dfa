/*
 * Turns an icon handle into a QIcon by trying its theme name first and its image file second.
 */
#include "uilib/QtIcon.h"

#include "platform/IconHandles.h"
#include "uilib/QtText.h"

namespace UILib {

QIcon IconFromHandle(HICON handle) {
    Platform::CIconHandles::Info info;
    if (handle == 0 || !Platform::CIconHandles::GetInfo(handle, info))
        return QIcon();
    if (!info.ThemeName.IsNullOrEmpty()) {
        QIcon icon = QIcon::fromTheme(ToQString(info.ThemeName));
        // A theme without this name gives a null icon, which lets the file have its turn.
        if (!icon.isNull())
            return icon;
    }
    return info.File.IsNullOrEmpty() ? QIcon() : QIcon(ToQString(info.File));
}

} // namespace UILib
