#pragma once
#include "zelviolib/local/records/CForkWatch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct stat;

namespace ZelvioLib {

// The files of one kind (a name suffix) in which each process keeps, for as long as it
// lives, what an abrupt end of it would leave behind, so that a later start removes
// that (CStepRecord; the previous version kept three kinds side by side in the same
// folder, which a start still obeys).
//
// A process's record is "<pid>-<begun><suffix>". It is made under another name and
// named a record only once its process holds it locked (flock, which the system drops
// when the process ends in whatever way): no other process ever takes a live one's
// record for an ended one's. Nothing is synced to disk: the records have to outlive
// the process, not the system.
//
// A process keeps its record bounded by rewriting it (Rewrite) with only what still
// counts: the new text is written under another name, locked, and renamed over the
// record, so that the record always is either the old text or the new one, whole, and
// is held all the while. Such a file ("<name>.new") that nobody holds was left by a
// process that ended while making it; RemoveAbandoned removes it.
//
// RemoveAbandoned takes each record whose lock is free (its process ended), holds it
// and hands its text (read bounded: CRemovalPolicy::kMaxJournalBytes) to the caller,
// which obeys it; the record is then deleted. A record whose lock is held belongs to a
// live process: it is neither read nor set aside, whatever its size, owner or text. A
// record that is a link, not a regular file of this user, oversized, or that the
// caller finds to be none of this program's is logged and set aside
// ("<name>.set-aside"), never looked at again, and nothing it names is touched.
//
// A record kept for a later start (what it names lies on a volume that is away) stays
// as it is; past kMaxKeptForLater such records, the oldest are set aside, logged, so
// that a start's work stays bounded however often processes end while a volume is away.
// One that waits for nothing but volumes that are away is not read again while it is
// unchanged and the caller's epoch (the mount table as it was) is the same: a run with
// nothing new to do costs a look at each record, not its reading.
//
// RemoveAbandoned keeps no state but which records wait (bounded) and may be called
// from any thread; Open, Fd and Begun are for the one object a process keeps its own
// record with, its owner serialising them.
class CProcessRecords {
public:
    // suffix: the records' name suffix (".record"); what: how the log names one
    // (u"record of steps in flight"); a literal, it outlives the object.
    static constexpr std::size_t kMaxKeptForLater = 256;

    CProcessRecords(std::string_view suffix, const char16_t* what);
    CProcessRecords(const CProcessRecords&) = delete;
    CProcessRecords& operator=(const CProcessRecords&) = delete;

    // Makes the folder that folder() names (with those above it, mode 0700) and this
    // process's record in it, locked and holding headerPrefix, the time it was begun and
    // a newline, on the first call; later calls only say whether it was had, without
    // asking for the folder (finding it resolves the user's home, a look-up per name).
    // Begun is now, or the birth of madeFd (the first thing the record will name, made
    // just before) when earlier.
    // False when it cannot be had (logged), then and on every later call. The record
    // stays open and locked for the life of the process. The caller serialises calls.
    bool Open(const std::function<std::string()>& folder, std::string_view headerPrefix, int madeFd);
    // The open record's descriptor (-1 before Open succeeded), for the caller to write.
    int Fd() const { return fd_; }
    // Appends line at the end of the open record: 0, or the errno value of a write that
    // failed, after which the record is cut back to what it held before (a line cut
    // short would run into the next one appended). The caller serialises calls.
    int Append(std::string_view line);
    // True once in a process forked from the one that opened the record: that record
    // is the parent's (its lock stays with the parent's descriptor); it is let go here,
    // so that the next Open makes the child's own, and the caller drops what it kept of
    // the parent's steps. The caller serialises calls.
    bool Forked();
    // Lets the next Open try again after one that failed (a record whose absence stops
    // the step it was to record, rather than only costing a clean-up).
    void Retry() { failed_ = false; }
    // When the open record was begun (nanoseconds since the epoch).
    long long Begun() const { return begun_; }
    // Replaces the open record's whole text by `text` at once (see above); Fd() then
    // is the new record's, positioned at its end. False (logged; the record stays as it
    // was, open and held) when it cannot be done. The caller serialises calls.
    bool Rewrite(std::string_view text);

    // What obeying a record came to: none of this program's (nothing touched; it is set
    // aside), obeyed (it is deleted), obeyed in the lines that could be read (it is set
    // aside, for whoever looks into why the others could not), obeyed where it could be
    // and kept for a later start to finish (a version it names could not be put
    // anywhere yet), or that and all it still names lies on volumes that are away (it
    // waits for a mount to come or go).
    enum class Read { NotOurs, Obeyed, ObeyedInPart, KeepForLater, WaitForVolumes };
    // Given the text of an ended process's record: obeys it when it is one of this
    // program's, adding the files it removed to `removed`.
    using Obey = std::function<Read(std::string_view text, int& removed)>;
    // Obeys and deletes the record of each ended process in folder (see above); the
    // number of files removed. epoch: what the records that wait for volumes wait on
    // (the mount table's reads, taken before the first is obeyed); a record that waited
    // at the same epoch and is unchanged is not read again. 0: every record is read.
    int RemoveAbandoned(const std::string& folder, const Obey& obey, std::uint64_t epoch = 0) const;

private:
    // Logs why the record at path is not obeyed and renames it so that no later start
    // looks at it again.
    void SetAside(const std::string& path, const char16_t* why) const;
    // Sets aside the oldest of the records kept for a later start (when each was begun,
    // its path) past kMaxKeptForLater.
    void KeepBounded(std::vector<std::pair<long long, std::string>>& kept) const;
    // Obeys and deletes the record at path, open as fd and held by the caller; `kept`
    // says whether it was kept for a later start. One that waits for volumes is
    // remembered with its `status` and the epoch.
    int Clean(int fd, const std::string& path, const struct stat& status, std::uint64_t epoch, const Obey& obey,
              bool& kept) const;

    // The record, made on Open's first call; -1 when it cannot be had.
    int Create(const std::string& folder, std::string_view headerPrefix, int madeFd);
    // A new file holding text, made under path's ".new" name, locked, and only then
    // renamed to path; -1 (errno set) when it cannot be made.
    static int MakeHeld(const std::string& path, std::string_view text);

    std::string suffix_;
    const char16_t* what_;
    int fd_ = -1;          // this process's record, once opened
    std::string path_;     // its path
    bool failed_ = false;  // it cannot be had
    bool failureLogged_ = false;
    CForkWatch forks_;     // the process the object was made or last opened in
    long long begun_ = 0;
};

} // namespace ZelvioLib
