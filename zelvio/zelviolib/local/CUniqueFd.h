#pragma once

namespace ZelvioLib {

// Owns a descriptor for a scope: closes it at the end unless it was released or
// closed before.
class CUniqueFd {
public:
    explicit CUniqueFd(int fd = -1) : fd_(fd) {}
    ~CUniqueFd();
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    // The descriptor passes to the new owner; the old one holds none.
    CUniqueFd(CUniqueFd&& other) noexcept : fd_(other.Release()) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    int get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    // Closes the descriptor held (its close error ignored) and holds fd instead.
    void Reset(int fd = -1);
    // Gives the descriptor up to the caller.
    int Release();
    // Closes now; 0 or the errno of close (a write error that the volume reports late).
    int Close();

private:
    int fd_;
};

} // namespace ZelvioLib
