#pragma once
#include "base/WinTypes.h"

namespace ZelvioLib {

class IFileSystem;

// Owns a handle of a file system for a scope: closes it at the end unless it was
// closed before, so that no path (an exception from a file system whose peer was
// lost included) leaves it open. Move-only.
class CFileHandleGuard {
public:
    CFileHandleGuard() = default;
    CFileHandleGuard(IFileSystem* fileSystem, HANDLE handle);
    // Closes; an exception from the file system is dropped (it was logged).
    ~CFileHandleGuard();
    CFileHandleGuard(CFileHandleGuard&& other) noexcept;
    CFileHandleGuard& operator=(CFileHandleGuard&& other) noexcept;
    CFileHandleGuard(const CFileHandleGuard&) = delete;
    CFileHandleGuard& operator=(const CFileHandleGuard&) = delete;

    HANDLE get() const { return handle_; }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now: the file system's CloseFile (FALSE when it failed, with its last
    // error set, for instance a write the volume reported late). TRUE when not open.
    BOOL Close();

private:
    void CloseQuietly() noexcept;

    IFileSystem* fileSystem_ = nullptr;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

} // namespace ZelvioLib
