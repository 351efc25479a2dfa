#pragma once
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/model/IFileSystem.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace ZelvioLib {

class CFileInfo;

// What one attempt of a move by copy copied from its source: each file it copied, as
// the entry the copy was made from (its size, last-write time, creation time and
// attribute word: what the copy was stamped with) and, where its file system gives one,
// its change stamp once copied (IFileSystem::GetChangeStamp: which file it is, and a
// change time that a save setting the last-write time back moves on too), and each
// folder it walked. The move
// deletes its source only while that source is still what was copied (IsAsCopied), so
// that a version saved at a source's name, a file added to a source folder or a folder
// made in it after the copy never goes with the source.
//
// Memory: one entry per file the move copies and one per folder it walks, each with its
// path, held until the move's deletion has run (a batch defers it to its end).
//
// Any thread: one lock. The copies record on the operation's thread (those made ahead in
// a folder copy in their turn); the deletion reads on the batch owner's.
class CCopiedSources {
public:
    // The file at sourcePath on fileSystem was copied from the entry `copied` (a regular
    // file); its change stamp is read now.
    void AddFile(IFileSystem* fileSystem, const Base::String& sourcePath, const CFileInfo& copied);
    // The folder at sourcePath was walked: each of its files was listed and copied or
    // passed over, each of its sub-folders walked in turn.
    void AddFolder(const Base::String& sourcePath);

    // Whether the entry at path on fileSystem is still what the move copied. A file: it
    // was copied, and GetFileInfo finds a regular file (no folder, no symbolic link) whose
    // size, last-write time, creation time and attributes equal the copied entry's, and
    // whose change stamp, where one was read when it was copied, is still that one. A
    // folder: one that was walked, whose tree holds only folders that were walked and
    // files as copied. Otherwise false, with why it is not (naming the first entry found
    // otherwise) in `why`; a file system that cannot answer (a folder that cannot be
    // listed) gives false too. What a remote file system throws (a lost peer) reaches
    // the caller.
    bool IsAsCopied(IFileSystem* fileSystem, const Base::String& path, Base::String& why) const;

private:
    struct Copied {
        ULONGLONG size = 0;
        ULONGLONG lastWrite = 0; // ticks
        ULONGLONG creation = 0;  // ticks; 0 where the volume keeps no birth time
        DWORD attributes = 0;
        bool stamped = false;
        IFileSystem::ChangeStamp stamp; // where stamped
    };

    bool IsFolder(const Base::String& path) const;
    // The file at path, now as `now` (null: it could not be read, with the file system's
    // error), against what was copied from there.
    bool IsFileAsCopied(IFileSystem* fileSystem, const Base::String& path, const CFileInfo* now,
                        Base::String& why) const;
    bool IsTreeAsCopied(IFileSystem* fileSystem, const Base::String& root, Base::String& why) const;

    mutable std::mutex lock_;
    std::map<std::u16string, Copied> files_; // by source path; guarded by lock_
    std::set<std::u16string> folders_;       // guarded by lock_
};

} // namespace ZelvioLib
