/*
 * Collects the bytes bound for each destination folder, sorts them onto volumes and compares each
 * volume's sum with its free space. AddBytes only gathers folders in pending; CheckFreeSpace first
 * has CountPending turn them into sums in neededBytes, then formats the volumes that fall short.
 * To place a folder, its volume's identity is compared with that of the drive its path suggests,
 * and the answers are cached in identities so that repeated folders cost no further calls. All
 * AddBytes calls for a copy therefore belong before the check.
 */
#include "zelviolib/operations/CDiskSpaceEstimator.h"

#include "base/StringBuilder.h"
#include "platform/FileSystem.h"
#include "platform/VolumeLocator.h"
#include "platform/Util.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/operations/ConcurrentFor.h"
#include "zelviolib/operations/CSyncTexts.h"

#include <set>
#include <string>
#include <vector>

namespace ZelvioLib {

CDiskSpaceEstimator::CDiskSpaceEstimator()
    : neededBytes(Base::MakeSmart<Base::Dictionary<IFileSystem*, Base::SmartPtr<VolumeBytes>>>()),
      fileSystems(Base::MakeSmart<Base::List<IFileSystem*>>()),
      volumeRoots(Base::MakeSmart<Base::Dictionary<IFileSystem*, Base::SmartPtr<Base::List<Base::String>>>>()) {}

void CDiskSpaceEstimator::AddBytes(std::uint64_t bytes, CFolder* destFolder) {
    if (bytes == 0 || destFolder == nullptr || destFolder->get_FileSystem() == nullptr)
        return;
    IFileSystem* fileSystem = destFolder->get_FileSystem();
    const Base::String& path = destFolder->get_DirFullPath();
    if (!Platform::CFileSystem::IsDrivePath(path))
        return;
    const Base::String drive = GetVolume(fileSystem, path);
    if (drive.IsNull())
        return;
    // Which volume the folder is on is settled once every destination is known, all
    // of them at once (a walk of a peer's tree has hundreds).
    auto [known, added] = pendingIndex.try_emplace(KeyOf(fileSystem, path), pending.size());
    // The index stored by try_emplace is the position the new entry is about to take, so the
    // push_back must follow directly. Adding 100 and then 50 bytes for the same folder leaves one
    // entry with 150.
    if (added)
        pending.push_back({fileSystem, path, drive, 0});
    pending[known->second].bytes += bytes;
}

// Works in two rounds of questions, folders first and then the drives of those folders that gave
// an answer. The sums change only after both rounds, so an exception raised while asking leaves
// pending whole, and a later call cannot count a destination twice.
void CDiskSpaceEstimator::CountPending() {
    std::vector<std::pair<IFileSystem*, Base::String>> asks;
    for (const Destination& destination : pending)
        asks.emplace_back(destination.fileSystem, destination.path);
    LearnIdentities(asks);
    // A drive's own identity matters only where the folder's could be read.
    asks.clear();
    for (const Destination& destination : pending)
        if (!Identity(destination.fileSystem, destination.path).IsNull())
            asks.emplace_back(destination.fileSystem, destination.drive);
    LearnIdentities(asks);
    for (const Destination& destination : pending)
        Count(destination.fileSystem, VolumeKey(destination), destination.bytes);
    pending.clear();
    pendingIndex.clear();
}

// A file system's first count also enters it in fileSystems, so each entry of that list has sums
// in neededBytes; CheckFreeSpace relies on this when it calls get_Item. Counts of 300 and 200 for
// one volume give 500.
void CDiskSpaceEstimator::Count(IFileSystem* fileSystem, const Base::String& volume, std::uint64_t bytes) {
    Base::SmartPtr<VolumeBytes> drives;
    if (neededBytes->TryGetValue(fileSystem, drives) == 0) {
        drives = Base::MakeSmart<VolumeBytes>();
        neededBytes->set_Item(fileSystem, drives);
        fileSystems->Add(fileSystem);
    }
    std::uint64_t sum = 0;
    drives->TryGetValue(volume, sum);
    drives->set_Item(volume, sum + bytes);
}

Base::String CDiskSpaceEstimator::GetVolume(IFileSystem* fileSystem, const Base::String& path) {
    Base::SmartPtr<Base::List<Base::String>> roots;
    if (volumeRoots->TryGetValue(fileSystem, roots) == 0) {
        roots = Base::MakeSmart<Base::List<Base::String>>();
        if (Base::SmartPtr<IFileSystem::DriveList> drives = fileSystem->GetDrives())
            for (const Base::SmartPtr<CDriveInfo>& drive : *drives)
                if (!drive.IsNull() && Platform::CFileSystem::IsDrivePath(drive->get_Name()))
                    roots->Add(drive->get_Name());
        // An empty list is stored too, so a file system whose drives could not be read is not
        // asked again, and its folders stay uncounted.
        volumeRoots->set_Item(fileSystem, roots);
    }
    if (roots->get_Count() == 0)
        return Base::String::Null();
    std::vector<std::string> mountPoints;
    for (const Base::String& root : *roots)
        mountPoints.push_back(root.ToUtf8());
    return Base::String::FromUtf8(Platform::CVolumeLocator::Locate(mountPoints, path.ToUtf8()).root);
}

// Example: /tmp/a and /tmp/b lie under the drive "/", but share an identity that differs from the
// drive's. If /tmp/a comes first, both are summed under "/tmp/a", and GetShortDrives later asks
// for the free space of that path instead of "/". The result depends on the order of the calls,
// which CountPending keeps as counted.
Base::String CDiskSpaceEstimator::VolumeKey(const Destination& destination) {
    // The drive list names the volumes it knows; a mount that is no drive (a tmpfs, a
    // bind mount of another volume) shows by volume information of its own, and its
    // first destination then names it.
    const Base::String identity = Identity(destination.fileSystem, destination.path);
    if (identity.IsNull() || identity == Identity(destination.fileSystem, destination.drive))
        return destination.drive;
    const std::u16string identityKey = KeyOf(destination.fileSystem, identity);
    auto [named, added] = namedVolumes.try_emplace(identityKey, std::u16string(destination.path.View()));
    return Base::String::FromUtf16(named->second);
}

// Filters out volumes already known or listed twice, then asks the rest. Each call of the lambda
// writes only its own element of found, and the shared map is filled after the loop, so the map
// needs no lock.
void CDiskSpaceEstimator::LearnIdentities(std::vector<std::pair<IFileSystem*, Base::String>> asks) {
    std::vector<std::pair<IFileSystem*, Base::String>> unknown;
    std::set<std::u16string> asked;
    for (auto& ask : asks) {
        std::u16string key = KeyOf(ask.first, ask.second);
        if (identities.count(key) == 0 && asked.insert(std::move(key)).second)
            unknown.push_back(std::move(ask));
    }
    std::vector<Base::String> found(unknown.size());
    ForEachConcurrently(unknown.size(), concurrency, [&](std::size_t i) {
        Base::SmartPtr<Platform::CVolumeInformation> info = unknown[i].first->GetVolumeInformation_(unknown[i].second);
        // Label and size tell volumes apart well enough here: two volumes taken for
        // one are only checked together, which errs on the safe side.
        if (!info.IsNull())
            found[i] = Base::String::Format(u"%s\n%I64u", info->get_Name(), info->get_TotalBytes());
    });
    // An empty string records that the question was asked without an answer. It keeps the volume
    // from being asked again, and Identity turns it into null.
    for (std::size_t i = 0; i < unknown.size(); ++i)
        identities[KeyOf(unknown[i].first, unknown[i].second)] =
            found[i].IsNull() ? std::u16string() : std::u16string(found[i].View());
}

Base::String CDiskSpaceEstimator::Identity(IFileSystem* fileSystem, const Base::String& path) const {
    const auto known = identities.find(KeyOf(fileSystem, path));
    if (known == identities.end() || known->second.empty())
        return Base::String::Null();
    return Base::String::FromUtf16(known->second);
}

// Puts the file system's pointer before the text, so the same path on two PCs gives two keys. The
// line break marks where the pointer ends.
std::u16string CDiskSpaceEstimator::KeyOf(IFileSystem* fileSystem, const Base::String& text) {
    return std::u16string(Base::String::Format(u"%p\n", static_cast<void*>(fileSystem)).View()) +
           std::u16string(text.View());
}

Base::SmartPtr<Base::List<Base::String>> CDiskSpaceEstimator::GetShortDrives(IFileSystem* fileSystem,
                                                                             Base::SmartPtr<VolumeBytes> drives) {
    auto lines = Base::MakeSmart<Base::List<Base::String>>();
    if (fileSystem == nullptr || drives.IsNull())
        return lines;
    const Base::String format = CSyncTexts::Get(CSyncTexts::DriveNeeded);
    auto entries = drives->GetEnumerator();
    while (entries->MoveNext()) {
        const Base::SmartPtr<VolumeBytes::Pair> entry = entries->get_Current();
        const std::uint64_t needed = entry->Value;
        Base::SmartPtr<Platform::CVolumeInformation> info = fileSystem->GetVolumeInformation_(entry->Key);
        // Letting an equal amount pass also keeps the unsigned subtraction below from wrapping.
        // With 700 bytes needed and 500 free the line shows 200; with 500 needed and 500 free
        // there is no line.
        if (info.IsNull() || needed <= info->get_FreeBytesAvailable())
            continue;
        // The size shown is the shortfall, not the whole amount.
        const Base::String shortfall = Platform::CUtil::FormatByteSize(needed - info->get_FreeBytesAvailable());
        lines->Add(Base::String::Format(format, entry->Key, shortfall));
    }
    lines->Sort();
    return lines;
}

Base::String CDiskSpaceEstimator::FormatComputerSection(Base::String computerName,
                                                        Base::SmartPtr<Base::List<Base::String>> lines) {
    if (lines.IsNull() || lines->get_Count() == 0)
        return Base::String();
    auto body = Base::MakeSmart<Base::StringBuilder>();
    for (const Base::String& line : *lines) {
        body->Append(u"    ");
        body->Append(line);
        body->Append(u"\r\n");
    }
    return Base::String::Format(CSyncTexts::Get(CSyncTexts::ComputerSection), computerName, body->ToString());
}

// The sums in neededBytes stay after the check, so bytes added later are checked together with
// those already counted. Free space is read anew at each call.
int CDiskSpaceEstimator::CheckFreeSpace(Base::String& message) {
    CountPending();
    int ok = 1;
    auto text = Base::MakeSmart<Base::StringBuilder>();
    for (IFileSystem* fileSystem : *fileSystems) {
        Base::SmartPtr<Base::List<Base::String>> lines = GetShortDrives(fileSystem, neededBytes->get_Item(fileSystem));
        if (lines->get_Count() == 0)
            continue;
        text->Append(FormatComputerSection(fileSystem->GetComputerName(), lines));
        ok = 0;
    }
    if (ok == 0)
        message = Base::String::Format(CSyncTexts::Get(CSyncTexts::NotEnoughSpace), text->ToString());
    return ok;
}

} // namespace ZelvioLib
