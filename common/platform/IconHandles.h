#pragma once
// The table of icon handles: an HICON is a 32-bit id into it.
#include "base/String.h"
#include "base/WinTypes.h"

namespace Platform {

// Icons are kept headless: a handle names an icon of the icon theme and/or an image
// file, at a size in pixels, and whoever draws it loads the pixels itself. Handles are
// never 0, and an id is not handed out again while it is in use. Every operation is
// safe from any thread.
class CIconHandles {
public:
    struct Info {
        Base::String ThemeName; // the icon's name in the icon theme; null when it has none
        Base::String File;      // the image file; null when none was found
        int Size = 0;
    };

    // A new handle; 0 when both the name and the file are null or empty.
    static HICON Create(const Base::String& themeName, const Base::String& file, int size);
    // A new handle for the same icon; 0 for an unknown handle.
    static HICON Copy(HICON handle);
    // Releases a handle; 0 when it was not in use.
    static int Destroy(HICON handle);
    // What a handle names; 0 when it is not in use.
    static int GetInfo(HICON handle, Info& info);
    // The number of handles in use.
    static int GetCount();
};

} // namespace Platform
