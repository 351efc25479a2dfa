#pragma once
// The program's table of texts by id. The program installs its table once at start;
// until then every lookup finds nothing.
#include "base/String.h"
#include "base/WinTypes.h"

#include <cstddef>

namespace Platform {

struct StringTableEntry {
    UINT Id;
    const char16_t* Text;
};

class CStringTable {
public:
    // The entries must stay valid for the rest of the process (a constant table).
    static void Install(const StringTableEntry* entries, std::size_t count);
    // The text of id; the null string when the table has none.
    static Base::String Find(UINT id);
    // The installed table's text of id, else the one of `builtIn` (the texts a headless
    // library carries for itself); the null string when neither has it.
    template <std::size_t N>
    static Base::String Find(UINT id, const StringTableEntry (&builtIn)[N]) {
        return Find(id, builtIn, N);
    }
    static Base::String Find(UINT id, const StringTableEntry* builtIn, std::size_t count);
};

} // namespace Platform
