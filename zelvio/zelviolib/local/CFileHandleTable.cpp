/*
 * Maps numeric handles to open files under one mutex, so that several threads can add, look up and
 * remove them. The mutex covers the map only, not the use of a file once it is returned.
 */
#include "zelviolib/local/CFileHandleTable.h"

namespace ZelvioLib {

HANDLE CFileHandleTable::Add(Base::SmartPtr<COpenFile> file) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (;;) {
        // Numbers go up and wrap to 1 on reaching INVALID_HANDLE_VALUE; one that is still in use
        // is passed over.
        const HANDLE id = next_++;
        if (next_ == INVALID_HANDLE_VALUE)
            next_ = 1;
        if (id != 0 && id != INVALID_HANDLE_VALUE && files_.find(id) == files_.end()) {
            files_.emplace(id, file);
            return id;
        }
    }
}

Base::SmartPtr<COpenFile> CFileHandleTable::Find(HANDLE handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = files_.find(handle);
    return it == files_.end() ? Base::SmartPtr<COpenFile>() : it->second;
}

Base::SmartPtr<COpenFile> CFileHandleTable::Remove(HANDLE handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = files_.find(handle);
    if (it == files_.end())
        return nullptr;
    // Copied first, because erase destroys the map's own pointer.
    Base::SmartPtr<COpenFile> file = it->second;
    files_.erase(it);
    return file;
}

int CFileHandleTable::get_Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(files_.size());
}

} // namespace ZelvioLib
