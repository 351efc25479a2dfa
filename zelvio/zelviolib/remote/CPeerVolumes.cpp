/*
 * Follows each write on the other PC from its open handle to a flush result. Opened stores the
 * handle's folder, Closed turns that into a folder and volume pair, and the end of a flush moves
 * the pairs to where ErrorOf looks them up. The recording calls that take a link run On first, so
 * handle and volume numbers of two links do not mix.
 */
#include "zelviolib/remote/CPeerVolumes.h"

#include "platform/LastError.h"
#include "zelviolib/local/FolderKeys.h"

namespace ZelvioLib {

std::u16string CPeerVolumes::FolderOf(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos)
        return std::u16string();
    // "/a/b.txt" gives "/a"; for "/b.txt" the slash is at 0 and is kept, giving "/".
    return std::u16string(path.substr(0, slash == 0 ? 1 : slash));
}

void CPeerVolumes::On(Link link) {
    if (link == link_)
        return;
    // Must come before the resets below, which clear both flags. lostWrites_ itself outlives the
    // link change, until a flush ends.
    if (flushes_ && wrote_)
        lostWrites_ = true;
    link_ = link;
    flushes_ = false;
    wrote_ = false;
    lostBatch_ = false;
    open_.clear();
    written_.clear();
    flushedFolders_.clear();
    flushedErrors_.clear();
    flushError_ = 0;
    named_ = false;
}

void CPeerVolumes::Opened(Link link, std::uint32_t handle, std::u16string_view path) {
    std::lock_guard<std::mutex> guard(lock_);
    On(link);
    wrote_ = true;
    open_[handle] = FolderOf(path);
}

void CPeerVolumes::Closed(Link link, std::uint32_t handle, bool flushes, bool namesVolumes, std::uint32_t volume) {
    std::lock_guard<std::mutex> guard(lock_);
    On(link);
    if (flushes)
        flushes_ = true;
    const auto found = open_.find(handle);
    if (found == open_.end())
        return;
    if (namesVolumes && volume != 0)
        written_[found->second] = volume;
    open_.erase(found);
}

CPeerVolumes::FlushWay CPeerVolumes::WayToFlush(Link link) const {
    std::lock_guard<std::mutex> guard(lock_);
    // The last clause foresees what On would record, since this const method cannot switch links
    // itself.
    if (lostWrites_ || (lostBatch_ && link == link_) || (link != link_ && flushes_ && wrote_))
        return FlushWay::LinkLost;
    return link != 0 && link == link_ && flushes_ ? FlushWay::Ask : FlushWay::Unasked;
}

void CPeerVolumes::Renamed(std::u16string_view from, std::u16string_view to) {
    std::lock_guard<std::mutex> guard(lock_);
    MoveFolderKeys(written_, std::u16string(from), std::u16string(to));
}

void CPeerVolumes::FlushEnded(Link link, DWORD error, const Flushed* volumes) {
    std::lock_guard<std::mutex> guard(lock_);
    EndFlush(link, error, volumes);
    lostBatch_ = false;
}

void CPeerVolumes::BatchLost(Link link) {
    std::lock_guard<std::mutex> guard(lock_);
    EndFlush(link, ERROR_IO_DEVICE, nullptr);
    // Set after EndFlush, whose On may clear it; link 0 stands for no link.
    lostBatch_ = link == 0;
}

void CPeerVolumes::EndFlush(Link link, DWORD error, const Flushed* volumes) {
    On(link);
    wrote_ = false;
    lostWrites_ = false;
    flushedFolders_.clear();
    // The swap also empties written_ for the next batch.
    flushedFolders_.swap(written_);
    flushedErrors_.clear();
    flushError_ = error;
    named_ = volumes != nullptr;
    if (volumes != nullptr)
        for (const auto& [volume, volumeError] : *volumes)
            flushedErrors_[volume] = volumeError;
}

bool CPeerVolumes::NamedVolumes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return named_;
}

DWORD CPeerVolumes::ErrorOf(std::u16string_view path) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto folder = flushedFolders_.find(FolderOf(path));
    if (folder == flushedFolders_.end())
        return flushError_;
    const auto error = flushedErrors_.find(folder->second);
    // With volumes 3 (error 0) and 5 (error 19) and flush error 19, a file in a folder on 3 gets
    // 0.
    return error != flushedErrors_.end() ? error->second : flushError_;
}

} // namespace ZelvioLib
