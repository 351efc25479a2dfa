#include "zelviolib/local/records/CStepRecord.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/UserFolders.h"
#include "zelviolib/model/CStagingNames.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr std::string_view kHeader = "quolvex-record 1 ";
constexpr const char16_t* kWhat = u"record of steps in flight";

// " <type>" of a volume known by its place, which tells another volume mounted there
// apart from it; nothing for one named by its file system (lines stay as they were).
std::string TypeText(const Platform::MountedVolume& volume) {
    if (Platform::CVolumeKeys::NamesFileSystem(volume.key))
        return std::string();
    return " " + CStepRecord::PathText(volume.type);
}

} // namespace

CStepRecord::CStepRecord() : record_(kSuffix, kWhat) {}

CStepRecord& CStepRecord::Instance() {
    // Never destroyed: steps may still be taken while the process runs its exit
    // handlers; what an exit leaves in flight, the next start puts right.
    static CStepRecord* const instance = new CStepRecord;
    return *instance;
}

std::string CStepRecord::Folder(const std::string& stateHome) {
    const std::string state = stateHome.empty() ? Platform::CUserFolders::StateHome() : stateHome;
    return state.empty() ? state : state + "/vantrel/quolvex/staging";
}

std::string CStepRecord::IdentityText(unsigned long long device, unsigned long long inode, long long birth) {
    return std::to_string(device) + " " + std::to_string(inode) + " " + std::to_string(birth);
}

std::string CStepRecord::PathText(const std::string& path) { return std::to_string(path.size()) + " " + path; }

int CStepRecord::Open(int madeFd) {
    // A forked child: the parent's entries are in the parent's record.
    if (record_.Forked()) {
        live_.clear();
        liveBytes_ = 0;
    }
    if (record_.Fd() >= 0)
        return 0;
    // A record that could not be had is tried again: without it no such step is taken.
    record_.Retry();
    const std::string prefix = std::string(kHeader) + CStagingNames::ProcessMark() + " ";
    if (!record_.Open([] { return Folder(std::string()); }, prefix, madeFd)) {
        const int error = errno;
        return error != 0 ? error : EIO;
    }
    header_ = prefix + std::to_string(record_.Begun()) + "\n";
    written_ = header_.size();
    return 0;
}

int CStepRecord::Append(const std::string& line) {
    if (const int error = record_.Append(line))
        return error;
    written_ += line.size();
    return 0;
}

void CStepRecord::CompactIfWorth() {
    if (written_ <= kCompactAfter || written_ <= 4 * (header_.size() + liveBytes_))
        return;
    std::string text = header_;
    text.reserve(header_.size() + liveBytes_);
    for (const auto& [key, line] : live_)
        text += line;
    // When it cannot be replaced, appends go on in the old one.
    if (record_.Rewrite(text))
        written_ = text.size();
}

int CStepRecord::RecordVolume(const Platform::MountedVolume& volume) {
    const std::string key = "v" + std::to_string(volume.device) + " " + PathText(volume.mount) + " " +
                            PathText(volume.mountPoint);
    if (live_.count(key) != 0)
        return 0;
    const std::string line = "v " + std::to_string(volume.device) + " " + (volume.keepsNumbers ? "1 " : "0 ") +
                             PathText(volume.mount) + " " + PathText(volume.key) + " " + PathText(volume.mountPoint) +
                             " " + PathText(volume.root) + TypeText(volume) + "\n";
    if (const int error = Append(line))
        return error;
    live_[key] = line;
    liveBytes_ += line.size();
    return 0;
}

int CStepRecord::Put(const std::string& key, const std::string& line, int madeFd, std::initializer_list<On> places) {
    // Told outside the lock: the first look at a volume may read its device.
    std::vector<Platform::MountedVolume> volumes;
    for (const On& place : places) {
        Platform::MountedVolume volume;
        if (Platform::CVolumeKeys::Of(place.folder, place.name, volume))
            volumes.push_back(std::move(volume));
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (const int error = Open(madeFd))
        return error;
    for (const Platform::MountedVolume& volume : volumes)
        if (const int error = RecordVolume(volume))
            return error;
    if (const int error = Append(line))
        return error;
    std::string& live = live_[key];
    liveBytes_ += line.size();
    liveBytes_ -= live.size();
    live = line;
    CompactIfWorth();
    return 0;
}

int CStepRecord::End(const std::string& key, const std::string& endLine) {
    std::lock_guard<std::mutex> guard(lock_);
    if (record_.Forked()) {
        live_.clear();
        liveBytes_ = 0;
    }
    const auto found = live_.find(key);
    if (found == live_.end())
        return 0;
    if (!endLine.empty())
        if (const int error = Append(endLine))
            return error;
    liveBytes_ -= found->second.size();
    live_.erase(found);
    CompactIfWorth();
    return 0;
}

int CStepRecord::EndAll(const std::vector<std::pair<std::string, std::string>>& keysAndEndLines) {
    std::lock_guard<std::mutex> guard(lock_);
    if (record_.Forked()) {
        live_.clear();
        liveBytes_ = 0;
    }
    std::string lines;
    std::vector<std::map<std::string, std::string>::iterator> ended;
    for (const auto& [key, endLine] : keysAndEndLines) {
        const auto found = live_.find(key);
        if (found == live_.end())
            continue;
        lines += endLine;
        ended.push_back(found);
    }
    if (!lines.empty())
        if (const int error = Append(lines))
            return error;
    for (const auto& found : ended) {
        liveBytes_ -= found->second.size();
        live_.erase(found);
    }
    CompactIfWorth();
    return 0;
}

std::string CStepRecord::LiveText(const std::vector<std::string>& keys) {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text = header_;
    // The volumes first, as they stand in the record before what lies on them.
    for (auto it = live_.lower_bound("v"); it != live_.end() && it->first.front() == 'v'; ++it)
        text += it->second;
    for (const std::string& key : keys)
        if (const auto found = live_.find(key); found != live_.end() && key.front() != 'v')
            text += found->second;
    return text;
}

} // namespace ZelvioLib
