#pragma once
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CTrash.h"

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZelvioLib {

// The volumes a file system wrote to since its writes were last put on their devices.
// A batch of writes (a sync, a migration, a folder copy) is told done only once Flush
// has put every one of them on its device: one flush per volume for the whole batch,
// not one per file.
//
// Each volume is judged on its own, by every sign it gives that it did not take what
// was written to it:
//   - the flush itself: the volume's flush and its held folder's report the writes it
//     failed at writeback since the folder was opened (the kernel tells a descriptor the
//     volume's errors met since it was opened), and a driver in user space answers only
//     for a file or folder of its own;
//   - a write or a close on it that failed as a failing volume fails it (NoteFailure:
//     an I/O error, a volume turned read-only or gone), on whatever road it came;
//   - the volume is read-only now where it was writable when first noted (a kernel that
//     aborts a volume's journal after a write error makes it read-only, and then answers
//     its flushes with success).
// Copies on a volume that passes stay done whatever another volume of the batch did.
//
// Each volume is held by a descriptor of the first folder written in on it, opened
// before that write (or, where that folder cannot be opened for reading, by the written
// file's own descriptor): the volume is never flushed through anything but a descriptor
// of its own. The descriptors go at the flush: nothing stays open on a volume the user
// may want to unmount.
//
// The copies a batch puts at their final names are recorded as not yet confirmed on their
// devices (Placing, CUnconfirmedCopies) until their volume's flush confirms them. Where
// it does not, what becomes of them is the caller's choice (Unconfirmed): taken back from
// their names while they are still the batch's copies, the volume flushed again, and
// their records ended only where that confirms the take-back (else they are left for a
// later try and the next start); or left at their names as the user's, their records
// ended. Past kMaxPlacedPerVolume copies on one volume, or once the first of them waits
// kMaxUnconfirmedAge, the volume is flushed at once (within the batch): the record, and
// what is kept of them, stays bounded, and so does what a process that ends abruptly
// leaves for the next start to take back.
//
// With Folders::Kept the folders written in are remembered (bounded, kMaxFolders, and
// followed through renames of the folders that hold them), so that after a flush the
// outcome of each written file is known by its folder (ErrorOf). Volumes get numbers in
// the order they are first noted, the same for the object's life (NumberOf), by which
// the serving side names them to its peer.
//
// Any thread.
class CUnflushedVolumes {
public:
    enum class Folders { Kept, NotKept };
    // Past this many folders in one batch the others are not remembered: their files
    // take the batch's first error.
    static constexpr std::size_t kMaxFolders = 65536;
    // Copies put in place on one volume between two flushes of it, at most, and how long
    // the first of them waits for its flush at most (ns).
    static constexpr std::size_t kMaxPlacedPerVolume = 512;
    static constexpr long long kMaxUnconfirmedAge = 10000000000LL;
    // What becomes of the copies a flush did not confirm.
    enum class Unconfirmed { TakenBack, Kept };

    explicit CUnflushedVolumes(Folders folders = Folders::Kept) : keepsFolders_(folders == Folders::Kept) {}
    // Waits for a flush within the batch still under way.
    ~CUnflushedVolumes();
    CUnflushedVolumes(const CUnflushedVolumes&) = delete;
    CUnflushedVolumes& operator=(const CUnflushedVolumes&) = delete;

    // How one volume's flush went: its device, its number (NumberOf) and 0 or the errno
    // value with which it did not take the batch's writes.
    struct Flushed {
        unsigned long long device = 0;
        std::uint32_t number = 0;
        int error = 0;
    };

    // The file open as fd (-1: none) on the volume `device`, in the folder at folderPath,
    // is about to be written (or was just made). Called before the write: holds the
    // volume from now. The volume's number.
    std::uint32_t Note(unsigned long long device, int fd, const std::string& folderPath);
    // A write or a close of a file on the volume `device` failed with the errno value
    // `error`: when it is one a failing volume gives (IsVolumeFailure), the volume's
    // flush fails with it, also when its held volume is flushed in a later batch.
    void NoteFailure(unsigned long long device, int error);
    // Whether the errno value of a write or a close says the volume did not take it: an
    // I/O error, a read-only or vanished volume, a driver gone. A full volume is not
    // one: what it took before stays taken.
    static bool IsVolumeFailure(int error);
    // The folder at `from` (or a file: nothing) is now at `to`: the folders remembered
    // at and below it are remembered there.
    void Renamed(const std::string& from, const std::string& to);
    // The copy `copy`, staged in the folder `folder` and made when the clock read `made`,
    // last written leaving the change time `changed`, is about to take the name `path` on
    // the volume `device`: recorded (CUnconfirmedCopies::Placing) and kept for the
    // volume's flush. 0, or the errno value with which it could not be recorded: then it
    // must not take the name; so is a volume that failed in this batch already (its
    // error), which takes no more copies.
    int Placing(unsigned long long device, const FileIdentity& copy, const FileIdentity& folder,
                const std::string& path, long long made, long long changed);
    // It took the name, with the change time `changed` there; or it did not.
    void Placed(const FileIdentity& copy, long long changed);
    // It took the name from a version moved from `aside` into the Trash, as `trashed`
    // tells it there (CUnconfirmedCopies::Replaced).
    void Replaced(const FileIdentity& copy, const CTrash::Trashed& trashed, const std::string& aside);
    void NotPlaced(const FileIdentity& copy);
    // Puts what was written on each held volume on its device (its files' data and
    // names), judges each as above, settles the copies placed on it (see above), and
    // lets the volumes go. One Flushed per volume.
    std::vector<Flushed> Flush(Unconfirmed unconfirmed = Unconfirmed::TakenBack);
    // Flush of the one volume `device` alone, which is let go: 0 (also when it is not
    // held) or its error.
    int FlushOne(unsigned long long device);
    // After a Flush: 0 when the volume the folder at folderPath was written on (in the
    // batch that Flush ended) took the batch's writes, else its errno value; a folder
    // not remembered gets that flush's first error.
    int ErrorOf(const std::string& folderPath) const;
    // The number of the volume `device`, 0 when it was never noted.
    std::uint32_t NumberOf(unsigned long long device) const;
    // Lets the volumes go unflushed, and forgets their numbers.
    void Clear();

private:
    struct Held {
        CUniqueFd fd;
        bool readOnly = false; // when first noted
        int failure = 0;       // the first failure NoteFailure gave it
        // the copies placed on it since its last flush, and when the first was (monotonic ns)
        std::vector<FileIdentity> placed;
        long long firstPlaced = 0;
    };
    // Whether the copies placed on `held` are due for a flush within the batch.
    static bool IsFull(const Held& held);
    // Settles the copies placed on the volume `held`, just judged with `error`; the
    // volume's error as it stands then (a confirmation that cannot be recorded fails it).
    static int Settle(Held& held, int error, Unconfirmed unconfirmed);
    // Flushes the volume `device` within its batch once its copies are due
    // (IsFull), on a thread of its own: those it confirms are settled; a failure stays
    // with the volume, and the copies it did not confirm go back to it. Flush waits for it.
    void FlushIfFull(unsigned long long device);
    // That flush, of the copies `probe` took from the volume.
    void FlushWithinBatch(unsigned long long device, Held& probe);
    // Flushes the held volume and judges it by its answers and its turn to read-only (see
    // above; the failures noted are the caller's); 0 or its errno value.
    static int FlushAndJudge(const Held& held);
    // The descriptor that holds the volume `device` for a file open as fd in the folder
    // at folderPath; invalid, with error set, when none can be had.
    static CUniqueFd Hold(unsigned long long device, int fd, const std::string& folderPath, int& error);
    // Remembers the folder for the batch, within the bound. lock_ held.
    void KeepFolder(unsigned long long device, const std::string& folderPath);
    // The number of device, given now when it has none. lock_ held.
    std::uint32_t Number(unsigned long long device);

    const bool keepsFolders_;
    mutable std::mutex lock_;
    // guarded by lock_: what holds each volume written since the last flush, by device
    std::map<unsigned long long, Held> volumes_;
    // guarded by lock_: failures of volumes not held (noted after their flush)
    std::map<unsigned long long, int> failures_;
    // guarded by lock_: each volume's number, for the object's life
    std::map<unsigned long long, std::uint32_t> numbers_;
    // guarded by lock_: the folders written in since the last flush, and their volumes
    std::map<std::string, unsigned long long> folders_;
    // guarded by lock_: what the last flush found: the folders it covered, each volume's
    // error, and its first error
    std::map<std::string, unsigned long long> flushedFolders_;
    std::map<unsigned long long, int> flushedErrors_;
    int firstError_ = 0;
    // guarded by lock_: flushes within the batch under way, told their end by flushed_
    int flushing_ = 0;
    std::condition_variable flushed_;
};

} // namespace ZelvioLib
