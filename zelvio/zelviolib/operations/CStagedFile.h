#pragma once
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/model/CStagingNames.h"

namespace ZelvioLib {

class IFileSystem;

// A file written under a temporary, hidden name in its destination folder and put
// under its real name only when it is complete, so that a copy that fails, is
// skipped or is cancelled never leaves a partial file under a real name, and an
// overwritten file stays as it was until its replacement is whole (it then goes to
// the Trash under its own name).
//
// The owner closes every handle it opened on the temporary file before Commit,
// Discard or the destructor. One thread; the file system must outlive the object.
class CStagedFile {
public:
    CStagedFile(IFileSystem* fileSystem, const Base::String& destPath);
    // Discards the temporary file unless it was committed; exceptions of the file
    // system are dropped (they were logged).
    ~CStagedFile();
    CStagedFile(const CStagedFile&) = delete;
    CStagedFile& operator=(const CStagedFile&) = delete;

    // Creates the temporary file under a new staging name (CREATE_ALWAYS, so that the
    // file system of a peer that goes away deletes it) and opens it for writing.
    // Flags that carry attributes (CFileAttributes::CarriedAttributes) make the file
    // with its permission bits from the start, and Commit then does not set them
    // again: a private file is never open to others while it is copied, and the copy
    // costs one call less. Only for a file that gets no other writing handle
    // (OpenAnother): a read-only mode would refuse it. INVALID_HANDLE_VALUE on
    // failure, with the file system's last error.
    HANDLE Create(DWORD flags);
    // One more writing handle on the file Create made (OPEN_EXISTING).
    HANDLE OpenAnother(DWORD flags);
    // How a complete file is put in place: where nothing is (Free), in place of the
    // file at the name (Replace), or where nothing is, ahead of its turn, for a copy
    // that may still take it back (Ahead, IFileSystem::PlaceCopyAhead).
    enum class Placing { Free, Replace, Ahead };
    // Gives the complete file the permission bits that `attributes` carries (where
    // the volume keeps them) unless Create gave it those already, and puts it in place
    // with Place (PlaceCopyAhead for Ahead). 0 or an error code; the temporary file is
    // discarded on failure.
    DWORD Commit(DWORD attributes, Placing placing);
    DWORD Commit(DWORD attributes, bool replace) { return Commit(attributes, replace ? Placing::Replace : Placing::Free); }
    // Empties and deletes the temporary file, if any.
    void Discard();

    const Base::String& get_TempPath() const { return tempPath_; }

    // Renames the complete file fromPath to destPath on fileSystem. With replace, a
    // file already at destPath is replaced by IFileSystem::ReplaceFile (the old one to
    // the Trash under its own name and place); a replace that fails leaves both as
    // they were. Without replace an existing destPath fails the rename. 0 or the Win32
    // error of the failed step.
    static DWORD Place(IFileSystem* fileSystem, const Base::String& fromPath, const Base::String& destPath,
                       bool replace);
    // Moves the file fromPath (any file of the volume) to destPath as Place does, but
    // takes it away from fromPath (to a temporary name beside destPath) before a
    // replaced file is deleted: a move that fails leaves both files where they were.
    static DWORD Move(IFileSystem* fileSystem, const Base::String& fromPath, const Base::String& destPath,
                      bool replace);

private:
    // A hidden name in destPath's folder that names nothing yet.
    static Base::String UnusedSiblingName(IFileSystem* fileSystem, const Base::String& destPath,
                                          CStagingNames::Kind kind);

    IFileSystem* fileSystem_;
    Base::String destPath_;
    Base::String tempPath_; // null until created and again once committed or discarded
    DWORD createdWith_ = 0; // the carried attributes the file was created with
};

} // namespace ZelvioLib
