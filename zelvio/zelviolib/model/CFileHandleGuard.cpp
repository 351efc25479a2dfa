/*
 * Ties an open handle to a scope, with INVALID_HANDLE_VALUE marking a guard that owns nothing.
 */
#include "zelviolib/model/CFileHandleGuard.h"

#include "base/Exception.h"
#include "zelviolib/model/IFileSystem.h"

#include <utility>

namespace ZelvioLib {

CFileHandleGuard::CFileHandleGuard(IFileSystem* fileSystem, HANDLE handle) : fileSystem_(fileSystem), handle_(handle) {}

CFileHandleGuard::~CFileHandleGuard() { CloseQuietly(); }

CFileHandleGuard::CFileHandleGuard(CFileHandleGuard&& other) noexcept
    : fileSystem_(other.fileSystem_), handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}

CFileHandleGuard& CFileHandleGuard::operator=(CFileHandleGuard&& other) noexcept {
    if (this != &other) {
        // The guard's own handle must be closed before it is overwritten, or it would leak.
        CloseQuietly();
        fileSystem_ = other.fileSystem_;
        handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
}

BOOL CFileHandleGuard::Close() {
    if (!IsOpen() || fileSystem_ == nullptr)
        return TRUE;
    // The handle is forgotten before CloseFile runs, so a failure or throw cannot make the
    // destructor close it twice.
    return fileSystem_->CloseFile(std::exchange(handle_, INVALID_HANDLE_VALUE));
}

// Swallows everything because the destructor and the noexcept move assignment call it.
void CFileHandleGuard::CloseQuietly() noexcept {
    try {
        Close();
    } catch (Base::Exception* e) {
        delete e;
    } catch (...) {}
}

} // namespace ZelvioLib
