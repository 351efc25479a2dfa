#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"
#include "zelviolib/local/COpenFile.h"

#include <mutex>
#include <unordered_map>

namespace ZelvioLib {

// The open files of one file system, reached by 32-bit handle ids. Callers (and
// the peer) only ever see the ids, never a descriptor: an id that this table did
// not hand out, or that was closed, finds nothing. Ids are not reused until the
// 32-bit counter wraps, so a stale id does not reach a file opened later. Safe to
// use from any thread.
class CFileHandleTable : public virtual Base::Object {
public:
    CFileHandleTable() = default;
    ~CFileHandleTable() override = default;

    // Takes the file in and returns its new id (never 0 or INVALID_HANDLE_VALUE).
    HANDLE Add(Base::SmartPtr<COpenFile> file);
    // The file behind an id, or null.
    Base::SmartPtr<COpenFile> Find(HANDLE handle);
    // Takes the id out of the table and returns its file (null for an unknown id);
    // the caller closes it.
    Base::SmartPtr<COpenFile> Remove(HANDLE handle);
    int get_Count();

private:
    std::mutex mutex_;
    std::unordered_map<HANDLE, Base::SmartPtr<COpenFile>> files_;
    HANDLE next_ = 1;
};

} // namespace ZelvioLib
