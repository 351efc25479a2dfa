#include "zelviolib/local/records/CRecordedVolumes.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/VolumeLocator.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/records/CSaidOnce.h"

#include <algorithm>
#include <utility>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
// Volumes a process remembers having said are away.
constexpr std::size_t kMaxSaid = 1024;

using Evidence = CRecordedSteps::Evidence;

// Whether `root` holds `path` (on whole components); `below` is the rest of it.
bool Holds(const std::string& root, const std::string& path, std::string& below) {
    const Platform::VolumePath found = Platform::CVolumeLocator::Locate({root}, path);
    below = found.below;
    return !found.root.empty();
}

std::string Under(const std::string& root, const std::string& below) {
    return below.empty() ? root : CLocalPath::Join(root, below);
}

// What confirms a file found on `now`, the volume `recorded` was a mount of.
Evidence EvidenceOn(const CRecordedSteps::Volume& recorded, const Platform::MountedVolume& now) {
    if (!recorded.mount.empty() && recorded.mount == now.mount)
        return Evidence::Identity;
    // Mounted again, numbers kept at every mount confirm, on the file system the key
    // names. A volume known by its place may be another one mounted there since, and a
    // device number tells nothing across a start: the kernel hands a freed anonymous
    // number (FUSE, tmpfs, shares) to the next mount.
    if (recorded.keepsNumbers && Platform::CVolumeKeys::NamesFileSystem(recorded.key))
        return Evidence::Numbers;
    return Evidence::Names;
}

// The identity of a folder as it is to be found now: taken by path where its numbers
// confirm nothing.
FileIdentity FolderNow(const FileIdentity& recorded, const CRecordedVolumes::Place& place) {
    switch (place.evidence) {
    case Evidence::Identity: return recorded;
    case Evidence::Numbers: return {place.device, recorded.inode, recorded.birth};
    case Evidence::Names:
    case Evidence::Away: break;
    }
    return FileIdentity {};
}

// The identity of a file as it is to be found now; where numbers confirm nothing it
// stays as recorded (the entry's evidence says not to trust it).
FileIdentity FileNow(const FileIdentity& recorded, const CRecordedVolumes::Place& place) {
    return place.evidence == Evidence::Numbers ? FileIdentity {place.device, recorded.inode, recorded.birth} : recorded;
}

// The mounts of a volume now, the one `recorded` was first, by its lasting name, else by
// its place: a path found through it is the path the user knows, and a rename from it
// reaches what it reached (the home Trash of a home bound from a folder of the volume,
// a folder a read-only mount of the whole volume cannot change); then the others, as
// they come (those of the whole file system first).
std::vector<const Platform::MountedVolume*> ByPreference(const CRecordedSteps::Volume& recorded,
                                                         const std::vector<Platform::MountedVolume>& mounts) {
    const auto rank = [&](const Platform::MountedVolume& now) {
        if (!recorded.mount.empty() && now.mount == recorded.mount)
            return 0;
        return now.mountPoint == recorded.mountPoint && now.root == recorded.root ? 1 : 2;
    };
    std::vector<const Platform::MountedVolume*> ordered;
    for (int wanted = 0; wanted <= 2; ++wanted)
        for (const Platform::MountedVolume& now : mounts)
            if (rank(now) == wanted)
                ordered.push_back(&now);
    return ordered;
}

Evidence Weaker(Evidence a, Evidence b) { return static_cast<int>(a) > static_cast<int>(b) ? a : b; }

} // namespace

CRecordedVolumes::CRecordedVolumes(const std::vector<CRecordedSteps::Volume>& volumes) : volumes_(volumes) {
    for (std::size_t index = 0; index < volumes_.size(); ++index)
        latest_[{volumes_[index].device,
                 std::string(Platform::CVolumeLocator::WithoutTrailingSlashes(volumes_[index].mountPoint))}] = index;
}

const CRecordedSteps::Volume* CRecordedVolumes::Recorded(const std::string& path, unsigned long long device) const {
    if (path.empty() || path.front() != '/')
        return nullptr;
    // The places that could be the mount point holding path, longest first: the path
    // itself, then each folder above it.
    std::string_view place = path;
    for (;;) {
        const auto found =
            latest_.find({device, std::string(Platform::CVolumeLocator::WithoutTrailingSlashes(place))});
        if (found != latest_.end())
            return &volumes_[found->second];
        if (place == "/")
            return nullptr;
        const std::size_t slash = place.find_last_of('/');
        place = slash == 0 ? std::string_view("/") : place.substr(0, slash);
    }
}

const std::vector<Platform::MountedVolume>& CRecordedVolumes::Now(const std::string& key) {
    const auto known = now_.find(key);
    if (known != now_.end())
        return known->second;
    return now_[key] = Platform::CVolumeKeys::Mounts(key);
}

bool CRecordedVolumes::FirstSaid(const std::string& what) {
    static CSaidOnce* const said = new CSaidOnce(kMaxSaid);
    return said->First(what);
}

void CRecordedVolumes::SayAway(const CRecordedSteps::Volume& recorded) {
    if (!FirstSaid("away " + recorded.key))
        return;
    Base::CLog::Instance().Write(
        kLogLevel,
        u"The volume %s, last mounted at %s, is not mounted now: what a process that ended left in flight on it is "
        u"kept until it is back",
        Base::String::FromUtf8(Platform::CVolumeKeys::Shown(recorded.key)),
        Base::String::FromUtf8(recorded.mountPoint));
}

CRecordedVolumes::Presence CRecordedVolumes::Judge(const CRecordedSteps::Volume& recorded,
                                                   const Platform::MountedVolume& now, Evidence evidence) {
    if (evidence == Evidence::Identity)
        return Presence::Shown;
    const Base::String named = Base::String::FromUtf8(Platform::CVolumeKeys::Shown(recorded.key));
    if (!recorded.type.empty() && recorded.type != now.type) {
        if (FirstSaid("another " + recorded.key))
            Base::CLog::Instance().Write(
                kLogLevel,
                u"The volume %s (%s) is not there now: another volume (%s) is mounted in its place; what a process "
                u"that ended left in flight on it is kept until it is back",
                named, Base::String::FromUtf8(recorded.type), Base::String::FromUtf8(now.type));
        return Presence::Another;
    }
    // Only the same mount (Identity, above) shows it: a device number freed at an
    // unmount is handed to the next volume mounted, at that place or any other.
    if (FirstSaid("not shown " + recorded.key))
        Base::CLog::Instance().Write(
            kLogLevel,
            u"Nothing shows that the volume %s now is the one a process that ended left steps in flight on (it was "
            u"mounted anew since, or this system cannot tell): what its record names and is not found there is kept "
            u"for a later start",
            named);
    return Presence::NotShown;
}

bool CRecordedVolumes::IsAmbiguous(const CRecordedSteps::Volume& recorded,
                                   const std::vector<Platform::MountedVolume>& mounts) {
    const auto other = std::find_if(mounts.begin(), mounts.end(), [&](const Platform::MountedVolume& now) {
        return now.device != mounts.front().device;
    });
    if (other == mounts.end())
        return false;
    if (FirstSaid("twice " + recorded.key))
        Base::CLog::Instance().Write(
            kLogLevel,
            u"The volume %s, last mounted at %s, is mounted as two volumes now (at %s and at %s: a copy of it?): "
            u"what a process that ended left in flight on it is kept until only one of them is mounted",
            Base::String::FromUtf8(Platform::CVolumeKeys::Shown(recorded.key)),
            Base::String::FromUtf8(recorded.mountPoint), Base::String::FromUtf8(mounts.front().mountPoint),
            Base::String::FromUtf8(other->mountPoint));
    return true;
}

CRecordedVolumes::Place CRecordedVolumes::Locate(const std::string& path, unsigned long long device) {
    const CRecordedSteps::Volume* recorded = Recorded(path, device);
    if (recorded == nullptr)
        return Place {path, Evidence::Identity, device};
    std::string below;
    Holds(recorded->mountPoint, path, below);
    // A volume known by its place: looked for at its place (what is mounted there is
    // judged, Judge), the path as it was.
    const bool byPlace = !Platform::CVolumeKeys::NamesFileSystem(recorded->key);
    const std::string inFileSystem = Under(recorded->root, below);
    const std::vector<Platform::MountedVolume>& mounts = Now(recorded->key);
    // Two file systems that bear its name: nothing tells which one was recorded.
    if (IsAmbiguous(*recorded, mounts)) {
        Place away {path, Evidence::Away, device, Presence::Away};
        for (const Platform::MountedVolume* now : ByPreference(*recorded, mounts))
            if (std::string rest; !byPlace && Holds(now->root, inFileSystem, rest))
                away.candidates.push_back(Under(now->mountPoint, rest));
        return away;
    }
    for (const Platform::MountedVolume* now : ByPreference(*recorded, mounts)) {
        std::string rest;
        if (!byPlace && !Holds(now->root, inFileSystem, rest))
            continue;
        const Evidence evidence = EvidenceOn(*recorded, *now);
        if (!byPlace)
            return Place {Under(now->mountPoint, rest), evidence, now->device};
        const Presence presence = Judge(*recorded, *now, evidence);
        if (presence == Presence::Another)
            return Place {path, Evidence::Away, device, presence};
        return Place {path, evidence, now->device, presence};
    }
    SayAway(*recorded);
    return Place {path, Evidence::Away, device, Presence::Away};
}

void CRecordedVolumes::Rebase(CRecordedSteps& steps) {
    if (steps.volumes.empty())
        return;
    CRecordedVolumes volumes(steps.volumes);
    // The copies a record names by number alone go by their folders' volumes.
    std::map<unsigned long long, Place> devices;
    for (CRecordedSteps::CopyFolder& folder : steps.folders) {
        const Place place = volumes.Locate(folder.path, folder.identity.device);
        devices.emplace(folder.identity.device, place);
        folder.identity = FolderNow(folder.identity, place);
        folder.path = place.path;
        folder.evidence = place.evidence;
        folder.presence = place.presence;
    }
    CRemovalPolicy::RecordedCopies copies;
    for (const auto& [number, changed] : steps.copies) {
        const auto volume = devices.find(number.first);
        if (volume == devices.end() || volume->second.evidence == Evidence::Identity)
            copies[number] = changed;
        else if (volume->second.evidence == Evidence::Numbers)
            copies[{volume->second.device, number.second}] = changed;
    }
    steps.copies = std::move(copies);

    std::map<FileIdentity, CRecordedSteps::Moved> moved;
    for (auto [identity, entry] : steps.moved) {
        const Place at = volumes.Locate(entry.at, entry.atFolder.device);
        const Place name = volumes.Locate(entry.name, entry.nameFolder.device);
        entry.atFolder = FolderNow(entry.atFolder, at);
        entry.at = at.path;
        entry.nameFolder = FolderNow(entry.nameFolder, name);
        entry.name = name.path;
        entry.evidence = Weaker(at.evidence, name.evidence);
        entry.presence = at.presence;
        moved[FileNow(identity, at)] = std::move(entry);
    }
    steps.moved = std::move(moved);

    std::map<FileIdentity, CRecordedSteps::Unfinished> unfinished;
    std::map<FileIdentity, long long> changed;
    std::map<FileIdentity, CRecordedSteps::Replaced> replaced;
    for (auto [identity, file] : steps.unfinished) {
        const Place place = volumes.Locate(file.path, file.folder.device);
        file.folder = FolderNow(file.folder, place);
        file.path = place.path;
        file.evidence = place.evidence;
        file.presence = place.presence;
        file.candidates = place.candidates;
        const FileIdentity now = FileNow(identity, place);
        if (const auto written = steps.changed.find(identity); written != steps.changed.end())
            changed[now] = written->second;
        // The version a copy replaced lies on the copy's volume, in its Trash.
        if (auto version = steps.replaced.find(identity); version != steps.replaced.end()) {
            CRecordedSteps::Replaced entry = version->second;
            const Place deposited = volumes.Locate(entry.trashed.deposited, identity.device);
            entry.trashed.deposited = deposited.path;
            entry.aside = volumes.Locate(entry.aside, identity.device).path;
            entry.trashed.identity = FileNow(entry.trashed.identity, deposited);
            replaced[now] = std::move(entry);
        }
        unfinished[now] = std::move(file);
    }
    steps.unfinished = std::move(unfinished);
    steps.changed = std::move(changed);
    steps.replaced = std::move(replaced);

    std::map<std::string, CRecordedSteps::Announced> announced;
    for (auto [path, file] : steps.announced) {
        const Place place = volumes.Locate(path, file.folder.device);
        file.folder = FolderNow(file.folder, place);
        file.evidence = place.evidence;
        file.presence = place.presence;
        announced[place.path] = file;
    }
    steps.announced = std::move(announced);
}

} // namespace ZelvioLib
