/*
 * Decides which theme icon or image file an icon location stands for. Resolve splits the text with
 * Parse and then tries three readings in a fixed order: a known resource module with its index, an
 * absolute image path, and a bare theme name. The first that fits fills the result; when none
 * does, the result is left untouched and 0 comes back.
 */
#include "platform/IconLocation.h"

#include "platform/IconTheme.h"

#include <algorithm>
#include <string_view>
#include <sys/stat.h>

namespace Platform {

namespace {

struct ModuleIcon {
    const char16_t* module;
    int index;
    const char16_t* themeName;
};

// The resource icons the system shows, by what they show. Indexes that show nothing
// the program asks for are left out; their users fall back to a base icon.
const ModuleIcon kModuleIcons[] = {
    {u"shell32.dll", -2, u"text-x-generic"},            // a document
    {u"shell32.dll", -3, u"application-x-executable"},  // a program
    {u"shell32.dll", -4, u"folder"},
    {u"shell32.dll", -5, u"folder-open"},
    {u"shell32.dll", -8, u"drive-removable-media"},
    {u"shell32.dll", -9, u"drive-harddisk"},
    {u"shell32.dll", -10, u"folder-remote"},            // a network drive
    {u"shell32.dll", -12, u"drive-optical"},
    {u"shell32.dll", -13, u"media-flash"},              // a RAM disk
    {u"shell32.dll", -16, u"computer"},
    {u"shell32.dll", -35, u"user-desktop"},
    {u"shell32.dll", -133, u"emblem-documents"},        // several items
    {u"shell32.dll", -173, u"user-bookmarks"},          // favourites
    {u"shell32.dll", -235, u"folder-documents"},
    {u"shell32.dll", -236, u"folder-pictures"},
    {u"shell32.dll", -237, u"folder-music"},
    {u"shell32.dll", -238, u"folder-videos"},
    {u"shell32.dll", -264, u"folder-download"},
    {u"shell32.dll", -269, u"user-home"},               // a user profile
    {u"imageres.dll", -108, u"folder-music"},
    {u"imageres.dll", -110, u"user-desktop"},
    {u"imageres.dll", -112, u"folder-documents"},
    {u"imageres.dll", -113, u"folder-pictures"},
    {u"imageres.dll", -115, u"user-bookmarks"},
    {u"imageres.dll", -181, u"user-home"},
    {u"imageres.dll", -184, u"folder-download"},
    {u"imageres.dll", -189, u"folder-videos"},
    {u"mstsc.exe", 0, u"preferences-desktop-remote-desktop"},
};

int ReadIndex(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Holding the value at 2147483648 keeps long digit runs from overflowing. It is one more
        // than the largest int because, negated, it is exactly the smallest: "-3000000000" gives
        // -2147483648, while "3000000000" is cut to 2147483647 below.
        if (value > 0x7FFFFFFFLL)
            value = 0x80000000LL;
    }
    value = negative ? -value : value;
    if (value > 0x7FFFFFFFLL)
        value = 0x7FFFFFFFLL;
    return static_cast<int>(value);
}

bool IsImageFile(const Base::String& path) {
    if (path.IsNullOrEmpty() || path.get_Chars(0) != u'/')
        return false;
    if (!path.EndsWith(u".png", 1) && !path.EndsWith(u".svg", 1) && !path.EndsWith(u".xpm", 1))
        return false;
    // stat follows links, so a link to an image counts; a folder named "x.png" does not.
    struct stat info {};
    return stat(path.ToUtf8().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsBareName(const Base::String& text) {
    // '%' is refused as well, so text with an unexpanded variable is not taken for a theme name.
    return !text.IsNullOrEmpty() && text.IndexOfAny(u"/\\,%") < 0;
}

} // namespace

void CIconLocation::Parse(const char16_t* location, Base::String& file, int& index) {
    Base::String text(location);
    index = 0;
    if (text.IsNull()) {
        file = Base::String::Null();
        return;
    }
    // Splitting at the last comma lets a path contain commas if an index follows: "/a,b.png,0"
    // gives "/a,b.png" and 0, but "/a,b.png" alone gives "/a" and 0.
    int comma = text.LastIndexOf(u',');
    if (comma < 0) {
        file = text;
        return;
    }
    file = text.Substring(0, comma);
    index = ReadIndex(text.View().substr(comma + 1));
}

Base::String CIconLocation::GetThemeNameOf(const char16_t* module, int index) {
    if (module == nullptr)
        return Base::String::Null();
    Base::String name(module);
    // The later of the two separators ends the folder part, whichever style the path uses. With
    // neither, -1 + 1 starts at the beginning and keeps the whole name.
    int slash = std::max(name.LastIndexOf(u'/'), name.LastIndexOf(u'\\'));
    name = name.Substring(slash + 1).Trim();
    for (const ModuleIcon& icon : kModuleIcons) {
        if (icon.index == index && Base::String::EqualsIgnoreCase(name, icon.module))
            return Base::String(icon.themeName);
    }
    return Base::String::Null();
}

int CIconLocation::Resolve(const char16_t* location, int size, CIconTheme* theme, Resolved& resolved) {
    Base::String file;
    int index = 0;
    Parse(location, file, index);
    if (file.IsNullOrEmpty())
        return 0;

    // The module table comes first and needs no such file on disk: "C:\Windows\shell32.dll,-4"
    // still gives "folder".
    Base::String themeName = GetThemeNameOf(file, index);
    if (!themeName.IsNull()) {
        // The name is what the icon is; the file is only where this machine's theme
        // keeps it, and a machine without the theme still knows what to show.
        resolved.ThemeName = themeName;
        resolved.File = theme ? theme->FindIcon(themeName, size) : Base::String::Null();
        return 1;
    }
    if (index == 0 && IsImageFile(file)) {
        resolved.ThemeName = Base::String::Null();
        resolved.File = file;
        return 1;
    }
    // Comparing with the original text rules out a comma: "folder,0" parses to the bare name
    // "folder" but is not equal to it. Unlike a module's icon, a bare name counts only if the
    // theme has an image for it.
    if (location != nullptr && file == location && IsBareName(file) && theme != nullptr) {
        Base::String found = theme->FindIcon(file, size);
        if (!found.IsNull()) {
            resolved.ThemeName = file;
            resolved.File = found;
            return 1;
        }
    }
    return 0;
}

} // namespace Platform
