#pragma once
// A depth-first walk of the tree below an open folder without recursion, with one
// folder of the tree open at a time: a tree of any depth (a peer can build one tens of
// thousands of levels deep) costs neither stack nor descriptors.
//
// Links are never followed. A folder is entered through a descriptor opened without
// following links and checked to be the entry that was listed, and the walk climbs back
// through ".." only to the folder it came from (same device and inode); a tree changed
// meanwhile stops the walk instead of leading it elsewhere.
#include <functional>
#include <string>
#include <sys/stat.h>

namespace Platform {

class CTreeWalk {
public:
    CTreeWalk() = delete;

    // What an EntryStep answers to go on without entering the folder it was told of
    // (or that it removed).
    static constexpr int kPassOver = -1;

    // Called for every entry of the open folder `parent` (whose status is parentStatus),
    // a folder before it is entered. 0 goes on (into the folder); kPassOver goes on
    // past it; an errno value stops the walk.
    using EntryStep = std::function<int(int parent, const struct stat& parentStatus, const std::string& name,
                                        const struct stat& status)>;
    // Called for a folder `name` of `parent` once all its entries were visited. 0 goes
    // on; an errno value stops the walk.
    using LeaveStep = std::function<int(int parent, const std::string& name)>;

    // Walks below `folder` (the descriptor stays the caller's). 0 when every step
    // answered 0; otherwise the errno value of the step or of the walk that failed.
    static int Walk(int folder, const EntryStep& entry, const LeaveStep& leave);
};

} // namespace Platform
