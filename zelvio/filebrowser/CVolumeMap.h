#pragma once
#include "base/String.h"

#include <string>
#include <vector>

namespace ZelvioLib {
class IFileSystem;
}

// The volumes of one PC, asked once for a whole decision: on this PC the mount table
// (any mount), on the other PC its drive list, read with one call. Answers which
// volume holds a path and whether a path is a volume's root, so that drag and drop
// never ask the other PC once per dragged item.
class CVolumeMap {
public:
    explicit CVolumeMap(ZelvioLib::IFileSystem* fileSystem);

    // The volume that holds path ("" when none does or it cannot be told).
    std::string VolumeOf(const Base::String& path) const;
    // True when path is the mount point of a volume of that PC ("/" always is).
    bool IsVolumeRoot(const Base::String& path) const;

private:
    bool local_ = false;
    std::vector<std::string> roots_; // the other PC's drives
};
