#pragma once
#include "zelviolib/local/CUniqueFd.h"

#include <map>
#include <mutex>
#include <string>

namespace ZelvioLib {

// The volumes a file system wrote to since its writes were last put on their devices.
// A batch of writes (a sync, a migration, a folder copy) is told done only once Flush
// has put every one of them on its device: one flush per volume for the whole batch,
// not one per file.
//
// Each volume is held by a descriptor of the first folder written in on it, opened
// before that write: the kernel reports to a descriptor the writeback errors its volume
// met since the descriptor was opened, so a write that failed at writeback after it
// went through (a failing disk, a stick pulled out) fails the flush. The descriptors
// go at the flush: nothing stays open on a volume the user may want to unmount.
// Any thread.
class CUnflushedVolumes {
public:
    CUnflushedVolumes() = default;
    CUnflushedVolumes(const CUnflushedVolumes&) = delete;
    CUnflushedVolumes& operator=(const CUnflushedVolumes&) = delete;

    // A file on the volume `device`, in the folder at folderPath, is about to be
    // written (or was just made). Called before the write: holds the volume from now.
    void Note(unsigned long long device, const std::string& folderPath);
    // Puts what was written on each held volume on its device (its files' data and
    // names), then lets the volumes go. 0, or the errno value of the first volume that
    // reports a write it did not take, or could not be flushed.
    int Flush();
    // Lets the volumes go unflushed.
    void Clear();

private:
    std::mutex lock_;
    // guarded by lock_: a folder descriptor for each held volume, by device
    std::map<unsigned long long, CUniqueFd> volumes_;
    // guarded by lock_: a volume noted while no folder of it could be opened (a
    // folder without read access): flushed through every volume at Flush
    bool unheld_ = false;
};

} // namespace ZelvioLib
