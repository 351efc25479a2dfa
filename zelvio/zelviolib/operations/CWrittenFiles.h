#pragma once
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/operations/FileOperationDefs.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace ZelvioLib {

class IErrorHandler;
class IFileSystem;

// The files the operations of one batch put at their names, each operation's apart (its
// slot: the operation's place in the batch, shared with its sub-operations), and what
// the flush of their file system found of each. A batch is told done only once each
// volume it wrote to took it, and a failing stick never fails the copies on a healthy
// disk: each file is judged by the volume of its own folder (IFileSystem::GetFlushError).
//
// Kept as a count per operation, file system and destination folder, with the path of
// one file of that folder (a file system judges a file by the folder it was written in),
// so that a tree of many files costs one entry per folder.
//
// Every flush of a batch's file systems goes through Settle, so that each file is judged
// by the flush that covered it: a file recorded since a file system's last flush is
// unsettled until its next one. Any thread; one lock (an operation records on its own
// thread, the batch's owner reads once it has ended).
class CWrittenFiles {
public:
    // How a flush of one file system went.
    enum class Flush {
        Taken,   // every volume took the batch's writes
        Failed,  // a volume did not: each file was judged by its own
        Unasked, // the file system could not be asked (a lost peer behind CExceptionlessFileSystem)
    };

    // A file `bytes` long that the operation in `slot` put at its name at path on
    // fileSystem. Unsettled until the next Settle of fileSystem.
    void Add(int slot, IFileSystem* fileSystem, const Base::String& path, std::uint64_t bytes);

    // Flushes fileSystem (IFileSystem::FlushWrites, the copies it does not confirm taken
    // back from their names) and settles every file of the batch
    // recorded on it since its last flush: Taken, all reached their disk; Failed, with
    // the flush's error in `error`, each reached it or not as GetFlushError tells of its
    // own path (an exception from that counts as the flush's error); Unasked, the flush
    // failed with no error (a peer that is gone, behind CExceptionlessFileSystem): the
    // files stay unsettled. What the flush throws (a lost peer) reaches the caller, with
    // nothing settled.
    Flush Settle(IFileSystem* fileSystem, DWORD& error);

    // The files recorded by the operation in `slot` (-1: every operation) on fileSystem
    // (null: every file system): all of them, whatever their flush found; those a flush
    // found not on their disk.
    FileCount Written(int slot, IFileSystem* fileSystem) const;
    FileCount NotReached(int slot, IFileSystem* fileSystem) const;
    // After NotReached found some on fileSystem: the path of one of them (the first, by
    // operation and folder) and the error with which its volume did not take it.
    Base::String FirstNotReached(IFileSystem* fileSystem, DWORD& error) const;
    // The operation in `slot` copies again what it copied to fileSystem: what was
    // recorded of it there is forgotten.
    void Forget(int slot, IFileSystem* fileSystem);
    // The file systems files were recorded on, in the order first recorded.
    std::vector<IFileSystem*> get_FileSystems() const;
    // A file of each folder the operation in `slot` wrote to, with its file system: what
    // GetFlushError judges that folder's volume by.
    std::vector<std::pair<IFileSystem*, Base::String>> FoldersOf(int slot) const;

    // Moves delete their sources only once the batch's last flush confirmed every volume
    // their copies lie on (a disk that fails later in the batch may take earlier copies
    // with it): where the batch's owner says so, a move hands its deletion over here
    // (DeferDeletion) instead of running it, and the owner runs each once the batch's
    // writes are settled. Off by default (an operation on its own deletes at once).
    using SourceDeletion = std::function<OpResult(IErrorHandler* handler)>;
    void set_DefersDeletions(bool value);
    bool get_DefersDeletions() const;
    void DeferDeletion(int slot, SourceDeletion deletion);
    std::vector<std::pair<int, SourceDeletion>> TakeDeferred();

private:
    struct Folder {
        FileCount unsettled;
        Base::String unsettledPath; // one unsettled file of the folder
        FileCount reached;
        FileCount notReached;
        Base::String notReachedPath; // one of those
        DWORD error = 0;             // its volume's error
        Base::String path;           // one file of the folder
    };
    // Operation slot, file system, folder.
    using Key = std::tuple<int, IFileSystem*, std::u16string>;

    static bool Matches(const Key& key, int slot, IFileSystem* fileSystem);

    mutable std::mutex lock_;
    std::map<Key, Folder> folders_;        // guarded by lock_
    std::vector<IFileSystem*> fileSystems_; // guarded by lock_
    bool defersDeletions_ = false;                          // guarded by lock_
    std::vector<std::pair<int, SourceDeletion>> deferred_; // guarded by lock_
};

} // namespace ZelvioLib
