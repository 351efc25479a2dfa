#include "zelviolib/local/CLastError.h"

namespace ZelvioLib {

namespace {

// The calling thread's last error and the object it was left on.
struct ThreadError {
    const CLastError* owner = nullptr;
    DWORD code = 0;
};
thread_local ThreadError threadError;

} // namespace

CLastError& CLastError::operator=(DWORD code) {
    shared_ = code;
    threadError = ThreadError {this, code};
    return *this;
}

DWORD CLastError::OfThisThread() const {
    return threadError.owner == this ? threadError.code : shared_.load();
}

} // namespace ZelvioLib
