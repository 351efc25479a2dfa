#pragma once
// Where a cabinet member may go: its name read as a path below the program folder.
#include <string>
#include <vector>

namespace Updater {

class CCabMemberName {
public:
    // The components of a member name: '\' and '/' both separate, empty and "."
    // components are dropped. False (nothing usable) for an empty name, an absolute
    // name, a drive name ("C:..."), or any ".." component.
    static bool Split(const std::string& name, std::vector<std::string>& components);
    // The components joined with '/'.
    static std::string Join(const std::vector<std::string>& components);
};

} // namespace Updater
