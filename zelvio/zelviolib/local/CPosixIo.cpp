/*
 * Wraps the POSIX calls so that callers see a finished transfer or an errno value. The loops
 * repeat a call that a signal interrupted, and reads and writes go on from the bytes already
 * moved.
 */
#include "zelviolib/local/CPosixIo.h"

#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ZelvioLib {

int CPosixIo::ReadFull(int fd, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    char* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // 0 means success to the caller, so an errno left at 0 is replaced by EIO.
            return errno != 0 ? errno : EIO;
        }
        // The end of the file is no error: 0 is returned, and the caller tells it by done staying
        // below count.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int CPosixIo::WriteAll(int fd, const void* data, std::size_t count, std::size_t& done) {
    done = 0;
    const char* in = static_cast<const char*>(data);
    while (done < count) {
        // If 4 of 10 bytes are taken, the next round offers the remaining 6 from offset 4.
        const ssize_t n = ::write(fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno != 0 ? errno : EIO;
        }
        // A volume that takes nothing and tells no error (a broken driver) would be
        // asked for ever.
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int CPosixIo::WriteAll(int fd, const void* data, std::size_t count) {
    std::size_t done = 0;
    return WriteAll(fd, data, count, done);
}

int CPosixIo::Flush(int fd, Part part) {
    for (;;) {
        const int result = part == Part::Data ? ::fdatasync(fd) : ::fsync(fd);
        if (result == 0)
            return 0;
        if (errno != EINTR)
            return errno != 0 ? errno : EIO;
    }
}

int CPosixIo::FlushVolume(int fd) {
    for (;;) {
        if (::syncfs(fd) == 0)
            return 0;
        if (errno != EINTR)
            return errno != 0 ? errno : EIO;
    }
}

bool CPosixIo::IsReadOnly(int fd) {
    struct statvfs volume {};
    return ::fstatvfs(fd, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

} // namespace ZelvioLib
