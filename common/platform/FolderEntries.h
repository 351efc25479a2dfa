#pragma once
// How many entries a folder holds and how long their names are, read without looking at
// the entries themselves: what a listing of the folder will hold can be judged before the
// listing is made.
#include <cstdint>
#include <string>

namespace Platform {

class CFolderEntries {
public:
    CFolderEntries() = delete;

    // The entries of the folder at `path` (a native path, links followed) other than "."
    // and "..", and their names' bytes together. False, with both 0, when the path is no
    // folder that can be read.
    static bool Measure(const std::string& path, std::uint64_t& entries, std::uint64_t& nameBytes);
};

} // namespace Platform
