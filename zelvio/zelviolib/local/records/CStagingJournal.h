#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CForkWatch.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZelvioLib {

// Keeps the temporary files this process writes copies into from outliving it.
//
// While a staged copy is written its descriptor holds a lock on it (flock), which the
// system drops when the process ends in whatever way, and the folder it lies in is
// recorded, by identity and path, with the mark its name bears (CStagingNames), in
// this process's record of steps (CStepRecord): once per folder and mark while copies
// of ours lie in it (one short append), not per file, so that copying many small files
// costs no more writes than copying one. On a volume that keeps no birth times each
// copy is recorded too, by its identity (device, inode) and the change time its last
// write left it with, before it gets its name: there that is what proves it ours and
// unchanged. Where the volume makes no unnamed files a copy has its name from the
// start: its folder is recorded before it is made (Announce), so that no copy is ever
// named before the record names its folder.
//
// A folder's entry ends once no copy of ours it recorded is left there (each was put
// in place or deleted: Release); the record keeps itself small (CStepRecord). A copy
// that is not released (its file system let go of it while it was still a copy) keeps
// its folder's entry for the life of the process. A folder made under a staging name
// (a folder copied in to replace a file, filled and only then renamed into place) is
// recorded the same way, in the folder that holds it, for the life of the process.
//
// After an abrupt end the next start removes what the record lets go
// (CAbandonedSteps, as CRemovalPolicy decides).
//
// One instance per process, never destroyed (staging may go on while the process
// exits; the next start removes what the exit left); its operations may be called from
// any thread.
class CStagingJournal {
public:
    static CStagingJournal& Instance();

    // Locks the open staging file fd, whose identity is `copy`, for this process and
    // records it in the open folder `folder` (the descriptor the caller judged and
    // makes the file in; `folderPath` names it) as the entry `name`: the folder's
    // identity is read from the descriptor, never from the path. Called before the
    // file gets its name where the volume allows it, else just after it was made; a
    // held copy stays recorded until Release.
    // 0 when held and recorded; EWOULDBLOCK when someone else holds the file (a
    // clean-up is taking it: it is no copy of ours to write); otherwise the errno value
    // with which its record could not be written (logged once): then no copy may be
    // written there, and the caller removes what it made. heldAlready: this process
    // holds it through another descriptor (a copy of ours opened again), which is no
    // one else. A volume without locks (where no clean-up can hold anything either) is
    // logged once and leaves the copy unrecorded, as far as the volume allows.
    int Hold(int fd, int folder, const std::string& folderPath, const std::string& name, const FileIdentity& copy,
             bool heldAlready = false);
    // The same for a copy its maker does not release: held as far as it can be, its
    // folder's record kept for the life of the process.
    void Hold(int fd, int folder, const std::string& folderPath, const std::string& name);
    // The copy held under identity `copy` stands at its final name, or is gone: its
    // record may lapse (see above).
    void Release(const FileIdentity& copy);
    // A copy or a staged folder is about to be made under `name` in the open folder
    // `folder` (at folderPath) where it appears named the moment it is made (the
    // volume makes no unnamed files): the folder is recorded first, so that a process
    // that ends between the making and its Hold (or RecordStagedFolder) still leaves
    // the next start a record of it. `announced` receives the folder's identity, for
    // EndAnnouncement (none for a name without a mark: nothing to announce). 0, or the
    // errno value with which it could not be recorded: then nothing may be made there.
    int Announce(int folder, const std::string& folderPath, const std::string& name, FileIdentity& announced);
    // Ends an announcement that answered 0, once what it announced is held or
    // recorded, or could not be made: the folder's entry then lapses as usual.
    void EndAnnouncement(const FileIdentity& folder, const std::string& folderPath, const std::string& name);
    // Records the folder `name` just made under a staging name in the open folder
    // `folder` (at folderPath), so that the next start removes it, whole, when this
    // process ends before the folder was renamed into place. Other names are ignored.
    // 0, or the errno value with which it could not be recorded: then the caller
    // removes the folder it made.
    int RecordStagedFolder(int folder, const std::string& folderPath, const std::string& name);

    // A write through this process left the copy held under identity `copy` with the
    // change time `changed` (ns since 1970): where it is recorded itself (a volume
    // without birth times), that is recorded, as the proof that it is unchanged since.
    void Wrote(const FileIdentity& copy, long long changed);

private:
    CStagingJournal() = default;
    ~CStagingJournal() = delete;
    CStagingJournal(const CStagingJournal&) = delete;
    CStagingJournal& operator=(const CStagingJournal&) = delete;

    // A folder's mark and path as recorded for one identity, with the record's entry
    // and the copies and announcements that keep it; a record of a staged folder is
    // kept for the life of the process.
    struct RecordedName {
        std::string mark;
        std::string path;
        std::string key;
        std::size_t copies = 0;
        std::size_t announced = 0;
        bool kept = false;
    };
    // A held copy: its folder's record, and whether it has its own entry (a volume
    // without birth times) with the change time last recorded.
    struct HeldCopy {
        FileIdentity folder;
        std::string mark;
        std::string path;
        bool recorded = false;
        long long changed = 0;
        std::size_t holds = 0;
    };

    // Records the open folder (at folderPath) with the mark of `name`, once per
    // folder and mark while it lives; `made` is the entry just made there, which the
    // record must have been begun no later than; `copy`, when given, the copy that
    // keeps the entry until it is released. 0 or the errno value with which it could not
    // be recorded. Takes lock_.
    int RecordFolder(int folder, const std::string& folderPath, const std::string& name, int made,
                      const FileIdentity* copy);
    // The mark `name` bears (empty: nothing to record) and, for a marked name, the
    // identity of the open folder (at folderPath) that is to hold it; 0 or the errno
    // value with which it cannot be recorded.
    static int ReadFolder(int folder, const std::string& folderPath, const std::string& name, std::string& mark,
                          FileIdentity& identity);
    // The entry of names recorded for mark and folderPath, or names.end().
    static std::vector<RecordedName>::iterator Find(std::vector<RecordedName>& names, const std::string& mark,
                                                    const std::string& folderPath);
    // The entry of the open folder `folder` (whose identity is `identity`, at
    // folderPath) for `mark`, recorded first when it is not (`made` as for
    // CStepRecord::Put); nullptr with `error` set when it could not be. lock_ held.
    RecordedName* RecordName(int folder, const FileIdentity& identity, const std::string& mark,
                             const std::string& folderPath, int made, int& error);
    // Ends the entry `found` among the folder's `names` once nothing keeps it. lock_
    // held.
    void EndIfUnkept(std::map<FileIdentity, std::vector<RecordedName>>::iterator names,
                     std::vector<RecordedName>::iterator found);
    // The record's key of a copy's own entry.
    static std::string CopyKey(const FileIdentity& copy);
    // Release, lock_ held.
    void ReleaseLocked(const FileIdentity& copy);
    // In a process forked from this one's maker: forgets the parent's records, which
    // are in the parent's record of steps. Holds lock_.
    void DropParentsSteps();

    std::mutex lock_;
    // guarded by lock_: the folders recorded, by the folder's identity (looked up
    // before a record's text is made: most copies go to a folder already recorded)
    std::map<FileIdentity, std::vector<RecordedName>> recorded_;
    std::map<FileIdentity, HeldCopy> held_; // guarded by lock_: the copies held, by identity
    bool noLocks_ = false;      // guarded by lock_: a volume without locks was logged
    bool noRecord_ = false;     // guarded by lock_: a record that cannot be had was logged
    CForkWatch forks_;          // guarded by lock_
};

} // namespace ZelvioLib
