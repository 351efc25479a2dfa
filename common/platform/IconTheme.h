#pragma once
// Finds the image file of a named icon in the installed icon theme.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

#include <memory>
#include <vector>

namespace Platform {

// An icon theme as the freedesktop icon theme rules describe it: a theme folder with
// an index.theme in one or more base folders, sub-folders of icons by size, and
// parent themes (hicolor last) that are searched when the theme lacks a name. The
// folders are listed once, on first use; afterwards lookups only read memory and are
// safe from any thread.
class CIconTheme : public virtual Base::Object {
public:
    // A theme by name, searched in the given base folders in order.
    CIconTheme(const Base::String& themeName, const std::vector<Base::String>& baseDirs);
    ~CIconTheme() override;

    // The file of the icon whose size is nearest to size pixels, from the theme, its
    // parents or, last, directly from a base folder (pixmaps); a null String when the
    // name is nowhere. Names with a '/' or nothing in them are never found.
    Base::String FindIcon(const char16_t* name, int size) const;

    // The system's theme ("Adwaita") in the base folders $HOME/.icons,
    // $XDG_DATA_HOME/icons, every $XDG_DATA_DIRS entry's icons and /usr/share/pixmaps.
    static Base::SmartPtr<CIconTheme> GetDefault();

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

} // namespace Platform
