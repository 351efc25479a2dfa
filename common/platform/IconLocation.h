#pragma once
// Icon locations "file,index" and what they name on this system.
#include "base/String.h"

namespace Platform {

class CIconTheme;

// An icon location is a file name, optionally followed by a comma and a decimal
// index (a negative index names a resource id). It resolves to:
// - for the resource modules of the system icons ("shell32.dll,-4",
//   "imageres.dll,-112", "mstsc.exe"), in any folder, the icon-theme name that shows
//   the same thing ("folder", "folder-documents", ...);
// - for an absolute path of an image file (PNG, SVG, XPM) with index 0, that file;
// - for a bare name (no comma, slash, backslash or '%'), that name when the icon theme has it.
// Anything else names no icon.
class CIconLocation {
public:
    struct Resolved {
        Base::String ThemeName; // null for a plain image file
        Base::String File;      // the image file at the size asked for; may be null for a theme name
    };

    // Splits a location at its last comma; the index is read as a decimal integer
    // with an optional sign (leading blanks skipped, reading stops at the first other
    // character, nothing readable gives 0). Without a comma the index is 0.
    static void Parse(const char16_t* location, Base::String& file, int& index);

    // The theme name of a resource module's icon ("shell32.dll", -4 gives "folder"),
    // matched on the file name without its folder and ignoring case; null when the
    // module or the index is unknown.
    static Base::String GetThemeNameOf(const char16_t* module, int index);

    // What a location names at a size in pixels; 0 when it names no icon.
    static int Resolve(const char16_t* location, int size, CIconTheme* theme, Resolved& resolved);
};

} // namespace Platform
