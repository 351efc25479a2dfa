#include "zelviolib/local/CUniqueFd.h"

#include <cerrno>
#include <unistd.h>

namespace ZelvioLib {

CUniqueFd::~CUniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

void CUniqueFd::Reset(int fd) {
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

int CUniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int CUniqueFd::Close() {
    if (fd_ < 0)
        return EBADF;
    // Linux frees the descriptor even when close fails: never close it twice.
    return ::close(Release()) == 0 ? 0 : errno;
}

} // namespace ZelvioLib
