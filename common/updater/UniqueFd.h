/*
 * Holds a file descriptor that can be moved but not copied, so that one holder closes it; a
 * negative number means none is held.
 */
#pragma once
// A descriptor this code owns: closed when its holder goes.
#include <unistd.h>

#include <utility>

namespace Updater {

class CUniqueFd {
public:
    explicit CUniqueFd(int fd = -1) : fd_(fd) {}
    ~CUniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    CUniqueFd(CUniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // The descriptor held before passes to other and is closed when other is destroyed.
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace Updater
