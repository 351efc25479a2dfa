#pragma once
// A user's named folders (documents, pictures, ...) from ~/.config/user-dirs.dirs.
#include "base/Dictionary.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

#include <string>

namespace Platform {

// Reads the lines XDG_<NAME>_DIR="$HOME/..." or XDG_<NAME>_DIR="/..." of the file
// user-dirs.dirs in the user's configuration folder, as the shell would: a later line
// replaces an earlier one, and a backslash inside the quotes escapes '"', '\', '$'
// and '`'. The file is read once, by the constructor; a missing file holds nothing.
class CXdgUserDirs : public virtual Base::Object {
public:
    // home: the user's home folder; configHome: the folder that holds user-dirs.dirs.
    CXdgUserDirs(const Base::String& home, const Base::String& configHome);

    // The folder for a name such as u"DOCUMENTS", or a null String when it is unset,
    // relative, or the home folder itself. DESKTOP alone defaults to $HOME/Desktop
    // when the file does not set it.
    Base::String GetDir(const char16_t* name) const;

private:
    void Parse(const std::string& text);

    Base::String home_;
    Base::SmartPtr<Base::Dictionary<Base::String, Base::String>> dirs_;
};

} // namespace Platform
