#pragma once
#include "base/String.h"

#include <string>
#include <string_view>

namespace ZelvioLib {

class IFileSystem;

// The names the program gives its own temporary entries: a copy being written
// (".quolvex-<mark>-<16 hex digits>.part", also a folder being copied to replace
// another), an existing file set aside during a move or a replace (".quolvex-<16 hex
// digits>.old") and a file being moved to another volume (".quolvex-move-<mark>-<6
// characters>"). <mark> is 16 hex digits drawn once per process (ProcessMark): the
// copies of one process carry its mark, so that what a process left behind can be
// told from what another one (or the user) put under such a name. Every such name is
// made here, and IsStagingName knows exactly these (and the unmarked forms that
// earlier versions wrote): they are never listed to the peer, synchronised, copied or
// sized. Which of them may be removed, and when, CRemovalPolicy decides.
class CStagingNames {
public:
    CStagingNames() = delete;

    enum class Kind { Part, Old };

    // A new random name of the kind.
    static Base::String MakeName(Kind kind);
    // A new name of the kind in folder, not looked up: 64 random bits make a name that
    // no other staging file has in practice, and nothing but a staging file of the
    // program's own ever has such a name. For a file created in place (emptying what
    // might be there), which saves a file system question per staged file.
    static Base::String NewPath(const Base::String& folder, Kind kind);
    // A name of that kind in folder that names nothing yet on fileSystem; null when
    // none was found in a few attempts. For a rename target, which must never replace
    // anything.
    static Base::String UnusedPath(IFileSystem* fileSystem, const Base::String& folder, Kind kind);
    // The last component of a mkstemp template for a file being moved between volumes.
    static std::string MoveTemplate();

    static bool IsStagingName(std::u16string_view name);
    static bool IsStagingName(std::string_view name);
    // A staging name of a file the program creates to write a copy into (a ".part"
    // or a move's name, marked or not), not of an existing entry set aside.
    static bool IsCopyName(std::string_view name);

    // This process's mark: 16 lower-case hex digits, the same for the whole run.
    static const std::string& ProcessMark();
    // The mark in a copy's name; empty for any other name (an unmarked or set-aside
    // one included).
    static std::string MarkOf(std::string_view name);
};

} // namespace ZelvioLib
