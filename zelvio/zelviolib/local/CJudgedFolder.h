#pragma once
#include "base/WinTypes.h"
#include "zelviolib/local/CUniqueFd.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace ZelvioLib {

// The folder that holds a path's last name, opened once and judged once, so that the
// call that follows acts on the name in this very folder (openat-family calls) and never
// walks the path again. A link swapped on the way after the folder was opened changes
// nothing: the descriptor stays the folder that was judged.
//
// The folder is opened as a location only (O_PATH): opening it reads and changes
// nothing, not even a folder the caller may not list. Links on the way to it are
// followed, as the kernel follows them; the last name is the caller's to follow or not
// (the local file system never follows it). A folder reached through no link at all is
// where its path's text says (the path has no "." or ".." names), and is judged by that
// text; one reached through a link is judged by where its descriptor really is.
//
// Where nothing is hidden and the caller makes only calls that take a folder and a name
// (statx, openat, renameat2: get_AtFd with get_AtTarget or get_AtName), the folder is
// not opened at all: each such call walks the whole path itself, as a call by path does,
// and ErrorOf tells a missing folder from a missing entry.
class CJudgedFolder {
public:
    // What the caller needs of the folder: only calls on the entry through the at-pair,
    // or the folder's own descriptor too (get_Fd: kept, duplicated, handed on).
    enum class Need { AtCalls, Descriptor };

    // Opens the folder part of `path` (absolute, as CLocalPath::Parse gives it). With
    // `hidesSystemInterfaces`, the path's text and the folder's real location are judged
    // by CSystemInterfacePaths. 0, or the Win32 error: ERROR_PATH_NOT_FOUND when the
    // folder is missing (or is not a folder), the hidden folders' errors, or the error of
    // the open (ERROR_ACCESS_DENIED for a folder on the way that may not be searched).
    // Without `hidesSystemInterfaces` and with Need::AtCalls, nothing is opened and 0 is
    // returned: the calls on the entry meet a missing folder themselves (ErrorOf).
    DWORD Open(const std::string& path, bool hidesSystemInterfaces, Need need = Need::Descriptor);
    // As Open, for a path whose folder part is, as text, the one `sibling` (opened and
    // judged) has: that folder is not walked to nor judged again; this one uses the
    // sibling's descriptor (the sibling must outlive it; a caller that keeps the
    // descriptor beyond the call duplicates it), and its last name is judged on the place
    // the sibling's judgement found. A call on two names of one folder (a rename in
    // place) thus opens and judges the folder once. Any other path is opened as Open
    // does.
    // A sibling left unopened gives an unopened folder when `need` allows it.
    DWORD OpenBeside(const CJudgedFolder& sibling, const std::string& path, bool hidesSystemInterfaces,
                     Need need = Need::Descriptor);

    // The folder's descriptor; -1 for a folder left unopened (Need::AtCalls).
    int get_Fd() const { return folder_.IsValid() ? folder_.get() : borrowed_; }
    // The pair a call on the entry takes: the open folder with get_Target() (reads,
    // opens) or get_Name() (removes, renames, makes), or, for a folder left unopened,
    // AT_FDCWD with the whole path (get_AtName of a path ending in '/' is empty, as
    // get_Name is).
    int get_AtFd() const { return byPath_ ? AT_FDCWD : get_Fd(); }
    const char* get_AtTarget() const { return byPath_ ? path_.c_str() : get_Target(); }
    const char* get_AtName() const { return byPath_ && !name_.empty() ? path_.c_str() : name_.c_str(); }
    // The folder's own status, through its descriptor or, left unopened, its path: 0 or
    // the errno value.
    int ReadFolderStatus(struct stat& status) const;
    // Gives the folder's descriptor up to the caller, who closes it (a duplicate of a
    // borrowed one); -1 when there is none or it cannot be duplicated. get_Fd is -1
    // afterwards; the path and name stay.
    int ReleaseFd();
    const std::string& get_Path() const { return path_; }
    // The path's last name; empty when the path ends in '/' and so names the folder
    // itself.
    const std::string& get_Name() const { return name_; }
    // What a call that reads or opens the entry names in the folder: the last name, or
    // "." for the folder itself when the name is empty. Calls that remove, rename or make
    // the entry take get_Name() (an empty name fails them).
    const char* get_Target() const { return name_.empty() ? "." : name_.c_str(); }
    // The Win32 error of a call on the name in this folder that failed with errno
    // `error`, as Platform::Win32ErrorFromErrno tells a file call's: the folder exists,
    // so a missing entry is ERROR_FILE_NOT_FOUND, and EEXIST is ERROR_FILE_EXISTS when
    // the call was creating a file.
    static DWORD Error(int error, bool creatingFile = false);
    // Error, for a call through the at-pair: where the folder was left unopened, a
    // missing entry is told from a missing folder (ERROR_PATH_NOT_FOUND) by a look at
    // the folder.
    DWORD ErrorOf(int error, bool creatingFile = false) const;

private:
    CUniqueFd folder_;
    // The sibling's descriptor a folder opened beside it uses; -1 otherwise.
    int borrowed_ = -1;
    // Left unopened: calls on the entry go by the whole path.
    bool byPath_ = false;
    std::string path_;
    std::string name_;
    // Where the judgement found the folder to be (its path's text when the walk met no
    // link); empty when it was not judged by its place (not hidden from, or no /proc).
    std::string place_;
};

} // namespace ZelvioLib
