#pragma once
// Maps keyed by folder paths that follow the folders when they are renamed.
#include <utility>
#include <vector>

namespace ZelvioLib {

// The folder at `from` (a path text without a trailing '/') is now at `to`: the entries
// of `folders` for it and for every folder below it are keyed under `to` instead. A
// rename of a file moves nothing. Costs a look-up and the entries moved.
template <class Map, class Text>
void MoveFolderKeys(Map& folders, const Text& from, const Text& to) {
    if (from == to)
        return;
    std::vector<std::pair<Text, typename Map::mapped_type>> moved;
    if (const auto found = folders.find(from); found != folders.end()) {
        moved.emplace_back(to, found->second);
        folders.erase(found);
    }
    // "<from>/..." sort together, right after "<from>/" itself.
    Text below = from;
    below.push_back('/');
    for (auto it = folders.lower_bound(below);
         it != folders.end() && it->first.compare(0, below.size(), below) == 0;) {
        Text renamed = to;
        renamed.push_back('/');
        renamed.append(it->first, below.size());
        moved.emplace_back(std::move(renamed), it->second);
        it = folders.erase(it);
    }
    for (auto& [folder, value] : moved)
        folders[std::move(folder)] = std::move(value);
}

} // namespace ZelvioLib
