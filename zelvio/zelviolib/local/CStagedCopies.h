#pragma once
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/COpenFile.h"
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CRemover.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ZelvioLib {

// The copies a file system created under a temporary name and has not yet seen
// renamed into place or deleted: for each, its folder held open (O_PATH), the file's
// identity and a second descriptor of the copy that keeps its hold (the flock
// CRemovalPolicy::Hold took when it was created) after its handle is closed. A
// finished copy waiting to be put in place is therefore still held: no other
// process's clean-up takes it for abandoned. Deleting such a copy reaches the file
// itself where it lies now, also when the user renamed or moved its folder while it
// was written, and never whatever has taken its old path since. A copy forgotten
// because it was put in place or is gone is released from the record of steps (CStagingJournal)
// (CStagingJournal::Release), so that its folder's record may lapse.
//
// Any thread; one lock.
class CStagedCopies {
public:
    // At most this many are remembered at once (each holds a descriptor, and the
    // copies in flight are far fewer); a copy beyond is deleted by its path.
    static constexpr std::size_t kLimit = 512;

    // Remembers the copy just created at path, a regular file open as fd whose identity
    // its open read, in the open folder `folder` (the one it was made in, never the path
    // opened again). The folder's descriptor is taken over: closed when the copy is
    // forgotten, or at once when it is not remembered.
    // `changed` is the change cell its writing handles share (COpenFile); `made`, the
    // clock (CVolumeClocks::Now) read just before it was made.
    void Remember(const std::string& path, int folder, int fd, const FileIdentity& identity,
                  COpenFile::ChangeCell changed, long long made);
    // Whether the copy at path, of that identity, is remembered (and so held by this
    // process).
    bool Holds(const std::string& path, const FileIdentity& identity);
    // The change cell of the remembered copy at path when it is the file `identity`;
    // null otherwise.
    COpenFile::ChangeCell CellOf(const std::string& path, const FileIdentity& identity);
    // The remembered copy at path as it is now, read through its own descriptor
    // (wherever its name went since), and the change time this file system's last
    // write left it with (0 when not known); false when path is no remembered copy or
    // the copy cannot be read.
    bool ReadCopy(const std::string& path, CRemover::Written& now, long long& lastWritten);
    // The remembered copy at path as it is now, read through its own descriptor, with
    // what its change time proves of nobody writing it since as placed.changed
    // (CRemovalPolicy::ProofOfOwnWrite: 0 where it proves nothing); false as ReadCopy.
    bool ReadProof(const std::string& path, CRemover::Written& placed);
    // What a copy about to take its final name is recorded with (CUnconfirmedCopies): its
    // identity, its folder's (read through the folder it was made in), when it was made,
    // and the change time this file system's last write left it with; false when path is
    // no remembered copy, or its folder cannot be read.
    struct Placing {
        FileIdentity copy;
        FileIdentity folder;
        long long made = 0;
        long long changed = 0;
    };
    bool ReadPlacing(const std::string& path, Placing& placing);
    // Forgets the copy at path, when remembered (it was renamed into place or deleted),
    // and lets go of its hold.
    void Forget(const std::string& path);
    // When path is a remembered copy: forgets it, removes it from its folder while that
    // name still is the file (else ENOENT) as CRemover does (for good when unchanged
    // since this file system last wrote it, else into the Trash), puts 0 or the errno
    // value in error and returns true. False when path is no remembered copy. The
    // caller holds the path's lock (CPathLocks).
    bool Delete(const std::string& path, int& error);

private:
    struct Copy {
        explicit Copy(int folderFd) : folder(folderFd) {}
        CUniqueFd folder;
        std::optional<CUniqueFd> held; // the copy itself, keeping its flock
        std::string name;
        FileIdentity identity;
        COpenFile::ChangeCell changed;
        long long made = 0;
    };
    std::mutex lock_;
    std::unordered_map<std::string, std::unique_ptr<Copy>> copies_; // guarded by lock_
};

} // namespace ZelvioLib
