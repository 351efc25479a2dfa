#pragma once
// Which volume holds a path, and the path below it: the one answer every part of the
// program uses, for this PC (any mount: tmpfs and bind mounts included, the device
// confirming the mount table) and for the other PC (its drive roots, as it listed
// them).
//
// This process's mount table is read once and read again only after it changed (the
// kernel flags /proc/self/mountinfo when a mount comes or goes), so that asking for
// every file of a long operation costs no re-reading. Safe on any thread.
#include "platform/MountTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct VolumePath {
    std::string root;         // the volume's mount point (drive root); empty when none holds the path
    std::string below;        // the rest of the path, without a leading '/'; empty for the root itself
    std::uint64_t device = 0; // this PC only: the volume's device number (st_dev)
};

class CVolumeLocator {
public:
    CVolumeLocator() = delete;

    // The root of `roots` holding the absolute `path`: the longest one that matches on
    // whole components (trailing '/'s of roots ignored). root stays empty when none
    // does or path is not absolute. Nothing is looked up on disk.
    static VolumePath Locate(const std::vector<std::string>& roots, std::string_view path);

    // The mount of this PC that holds `path` (absolute). The folders of path are
    // resolved (links, "." and "..") first; its last component is taken as it is, so
    // that a link is judged where it lies, not where it leads. A path that does not
    // exist yet is judged by its nearest existing folder. The mount point is the
    // mount table's, confirmed by the device; where the table does not say (or
    // disagrees), the highest folder of path on the same device. False when path is
    // not absolute or none of it exists.
    static bool LocateLocal(const std::string& path, VolumePath& out);

    // The path with the links, "." and ".." of its existing part resolved (the rest put
    // back as it was); empty when path is not absolute or nothing of it exists.
    static std::string Resolve(const std::string& path);
    // path without its trailing '/'s ("/" stays): the form in which Locate compares a
    // root with a path.
    static std::string_view WithoutTrailingSlashes(std::string_view path);

    // This process's mount table, as read when it last changed; empty when it cannot
    // be read.
    static std::shared_ptr<const std::vector<MountEntry>> Mounts();
    // How often the mount table has been read in this process (for tests and
    // diagnostics).
    static std::uint64_t get_MountTableReads();
};

} // namespace Platform
