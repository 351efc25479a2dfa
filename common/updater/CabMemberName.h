#pragma once
// Where a cabinet member may go: its name read as a path below the program folder.
#include <string>
#include <vector>

namespace Updater {

class CCabMemberName {
public:
    // The names the installer gives its own files in the program folder (staged
    // members, backups of replaced files) begin with this; no member may.
    static constexpr const char* OwnPrefix = ".upd-";

    // The name a member is installed under. A name flagged as UTF-8 must be valid
    // UTF-8 (shortest forms only, no surrogates, nothing above U+10FFFF), else false;
    // an unflagged name is ISO-8859-1, as the cabinet format has it, and is converted
    // to UTF-8.
    static bool Decode(const std::string& stored, bool utf8Flag, std::string& name);
    // The components of a member name: '\' and '/' both separate, empty and "."
    // components are dropped. False (nothing usable) for an empty name, an absolute
    // name, a drive name ("C:..."), any ".." component, or a component that begins
    // with OwnPrefix.
    static bool Split(const std::string& name, std::vector<std::string>& components);
    // Whether name is one the installer gives its own files: OwnPrefix, 12 lowercase
    // hex digits and suffix, nothing more.
    static bool IsOwnName(const std::string& name, const char* suffix);
    // The components joined with '/'.
    static std::string Join(const std::vector<std::string>& components);
};

} // namespace Updater
