/*
 * Turns the text of a mountinfo table into entries and picks the mount points that count as
 * drives. Parse cuts the text into lines and keeps those ParseLine accepts; DriveRoots walks the
 * entries, has Find settle which mount lies on top at each point, and puts that one to IsDrive.
 * Nothing here reads the table itself or keeps state: the caller supplies the text and owns the
 * entries.
 */
#include "platform/MountTable.h"

#include <algorithm>
#include <charconv>
#include <sys/sysmacros.h>

namespace Platform {
namespace {

// Compared whole and case-sensitively, so a FUSE type needs its subtype too: "fuse.portal"
// matches, a bare "fuse" does not.
constexpr std::string_view kPseudoTypes[] = {
    "proc",      "sysfs",    "devtmpfs", "devpts",     "tmpfs",       "ramfs",     "cgroup",   "cgroup2",
    "overlay",   "squashfs", "securityfs", "debugfs",  "tracefs",     "pstore",    "bpf",      "mqueue",
    "hugetlbfs", "configfs", "fusectl",  "autofs",     "binfmt_misc", "efivarfs",  "nsfs",     "rpc_pipefs",
    "selinuxfs", "nfsd",     "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "fuse.snapfuse",
};

// File systems whose source is not a block device but which hold a user's files.
constexpr std::string_view kShareTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"};
// Volumes whose source is a pool or data set name rather than a device node.
constexpr std::string_view kPoolTypes[] = {"zfs"};

template <std::size_t N>
bool Contains(const std::string_view (&list)[N], std::string_view value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// mountinfo writes space, tab, newline and backslash as a backslash and three octal digits.
std::string Unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound leaves room for three digits after the backslash; a shorter or non-octal tail
        // is copied as it stands. "\040" gives 0 << 6 | 4 << 3 | 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size()) {
            std::string_view digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Runs of spaces yield no empty fields. The views point into line, so they last only as long as
// its text.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The whole text must be digits: "8x" and an empty text both fail.
bool Number(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseLine(std::string_view line, MountEntry& entry) {
    auto fields = Fields(line);
    auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // The number of optional fields before the "-" varies, so type and source are found from the
    // dash, which needs six fields before it and two after.
    if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3) return false;
    std::uint64_t major = 0, minor = 0;
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    if (!Number(fields[0], entry.id) || colon == std::string_view::npos || !Number(device.substr(0, colon), major) ||
        !Number(device.substr(colon + 1), minor))
        return false;
    entry.device = makedev(major, minor);
    // Unescaped only after the split, or a space inside a path would have cut the field in two.
    entry.root = Unescape(fields[3]);
    entry.mountPoint = Unescape(fields[4]);
    entry.fsType = Unescape(dash[1]);
    entry.source = Unescape(dash[2]);
    return !entry.mountPoint.empty() && entry.mountPoint[0] == '/';
}

} // namespace

std::vector<MountEntry> CMountTable::Parse(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // A last line without a newline is still parsed: with end at npos, substr takes all that
        // remains.
        std::string_view line = text.substr(0, end);
        MountEntry entry;
        if (ParseLine(line, entry)) entries.push_back(std::move(entry));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return entries;
}

bool CMountTable::IsNetworkShare(const MountEntry& entry) { return Contains(kShareTypes, entry.fsType); }

bool CMountTable::IsPseudo(const MountEntry& entry) { return Contains(kPseudoTypes, entry.fsType); }

bool CMountTable::IsDrive(const MountEntry& entry) {
    if (IsPseudo(entry)) return false;
    if (IsNetworkShare(entry) || Contains(kPoolTypes, entry.fsType)) return true;
    // A sub-volume of btrfs is a whole volume to its user; any other partial mount is a
    // bind mount of a folder or a file that lives on a drive listed elsewhere.
    bool whole = entry.root == "/" || entry.fsType == "btrfs";
    return whole && entry.source.rfind("/dev/", 0) == 0;
}

const MountEntry* CMountTable::Find(const std::vector<MountEntry>& entries, std::string_view mountPoint) {
    // Searched from the back because a later mount on the same point covers the earlier ones. The
    // result points into entries.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->mountPoint == mountPoint) return &*it;
    return nullptr;
}

std::vector<std::string> CMountTable::DriveRoots(const std::vector<MountEntry>& entries) {
    // The root is listed even when its own entry would fail IsDrive, as an overlay root does.
    std::vector<std::string> roots{"/"};
    for (const auto& entry : entries) {
        if (std::find(roots.begin(), roots.end(), entry.mountPoint) != roots.end()) continue;
        // Never null, since entry itself matches. A tmpfs mounted over a disk's mount point
        // therefore keeps that point off the list.
        const MountEntry* last = Find(entries, entry.mountPoint);
        if (IsDrive(*last)) roots.push_back(last->mountPoint);
    }
    return roots;
}

} // namespace Platform
