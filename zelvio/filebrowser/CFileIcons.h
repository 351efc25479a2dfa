#pragma once
#include "base/String.h"
#include "base/WinTypes.h"

#include <QIcon>
#include <QString>

// The pictures of the file browser's trees and lists: the platform's icon cache when
// the platform has started, else the icon theme, else the style's standard icons, so
// that a pane never shows an empty space where a folder belongs. File types come
// from the application's caches (the UI state), or from caches of the panes' own
// outside the program's main run. UI thread only.
class CFileIcons {
public:
    CFileIcons() = delete;

    static QIcon Folder();
    static QIcon File();
    // By Win32 drive type.
    static QIcon Drive(DWORD driveType);
    // The type's icon for a file name; the plain file icon when the type has none.
    static QIcon ForFileName(const Base::String& fileName);
    // The type name shown for a file ("PDF document"); a symbolic link (the reparse
    // point attribute) is named as a link, whatever its name.
    static Base::String TypeName(const Base::String& fileName, DWORD attributes);
    // An icon drawn dimmed (hidden entries).
    static QIcon Dimmed(const QIcon& icon);

private:
    static QIcon FromCache(int id, const char* themeName);
};
