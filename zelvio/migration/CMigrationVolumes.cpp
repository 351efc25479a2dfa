/*
 * Splits a path into its volume and the rest, and judges from the text alone whether a path can be
 * a mount point, a folder or the whole drive. GetVolumes collects the mount points, filtered by
 * IsDriveName, in the form that Locate takes as its list. Nothing is kept between calls, so a
 * caller can fetch the volumes once and locate many paths with them.
 */
#include "migration/CMigrationVolumes.h"

#include "platform/VolumeLocator.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/IFileSystem.h"

#include <string>
#include <vector>

namespace ZelvioLib {

Base::SmartPtr<Base::List<Base::String>> CMigrationVolumes::GetVolumes(IFileSystem* fileSystem) {
    auto volumes = Base::MakeSmart<Base::List<Base::String>>();
    // Added before the drives are asked for, so a null file system or a null drive list still
    // yields one volume; the loop then skips "/" to avoid listing it twice.
    volumes->Add(u"/");
    if (fileSystem == nullptr)
        return volumes;
    if (Base::SmartPtr<IFileSystem::DriveList> drives = fileSystem->GetDrives())
        for (const Base::SmartPtr<CDriveInfo>& drive : *drives)
            if (!drive.IsNull() && IsDriveName(drive->get_Name()) && drive->get_Name() != u"/")
                volumes->Add(drive->get_Name());
    return volumes;
}

CMigrationVolumes::Location CMigrationVolumes::Locate(const Base::List<Base::String>& volumes,
                                                      const Base::String& path) {
    Location location {Base::String::Null(), Base::String()};
    if (path.IsNullOrEmpty() || path.get_Chars(0) != u'/')
        return location;
    std::vector<std::string> roots;
    for (const Base::String& volume : volumes)
        if (!volume.IsNullOrEmpty())
            roots.push_back(volume.ToUtf8());
    const Platform::VolumePath found = Platform::CVolumeLocator::Locate(roots, path.ToUtf8());
    location.volume = Base::String::FromUtf8(found.root);
    // A '/' at the end of the rest is trimmed, so "Photos/" and "Photos" give the same result.
    location.below = Base::String::FromUtf8(found.below).TrimEnd(u"/");
    return location;
}

bool CMigrationVolumes::IsDriveName(const char16_t* text) {
    if (text == nullptr || text[0] != u'/')
        return false;
    const std::u16string_view path(text);
    if (path == u"/")
        return true;
    if (path.back() == u'/')
        return false;
    // Walks the components: "/mnt/data" gives "mnt", then "data". With no further '/', find
    // returns npos and min caps it at the length, which makes this the last round.
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t end = std::min(path.find(u'/', start), path.size());
        const std::u16string_view part = path.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

bool CMigrationVolumes::IsWholeDrive(const char16_t* text) {
    if (text == nullptr || text[0] != u'/')
        return false;
    const std::u16string_view path(text);
    std::size_t depth = 0;
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t end = std::min(path.find(u'/', start), path.size());
        const std::u16string_view part = path.substr(start, end - start);
        // The depth stops at 0 because ".." at the root stays at the root: "/../a" ends at depth 1
        // and is a folder, while "/home/.." goes 1, then 0, and is the whole drive.
        if (part == u"..")
            depth = depth > 0 ? depth - 1 : 0;
        else if (!part.empty() && part != u".")
            ++depth;
        start = end + 1;
    }
    return depth == 0;
}

bool CMigrationVolumes::HoldsFolderVariable(std::u16string_view text) {
    const auto isNameStart = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
    const auto isName = [&](char16_t c) { return isNameStart(c) || (c >= u'0' && c <= u'9'); };
    // The search resumes right after the '%' just tried, so one that opened no name does not hide
    // a later variable: in "50%-%TEMP%" the first '%' fails at '-', and the second finds TEMP.
    for (std::size_t open = text.find(u'%'); open != std::u16string_view::npos; open = text.find(u'%', open + 1)) {
        std::size_t end = open + 1;
        if (end >= text.size() || !isNameStart(text[end]))
            continue;
        while (end < text.size() && isName(text[end]))
            ++end;
        if (end < text.size() && text[end] == u'%')
            return true;
    }
    return false;
}

bool CMigrationVolumes::IsFolderPath(const char16_t* text) {
    // The null test has to come first, since a string_view cannot be built from a null pointer.
    return text != nullptr && text[0] == u'/' && !HoldsFolderVariable(text);
}

} // namespace ZelvioLib
