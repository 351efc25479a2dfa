#pragma once
#include <cstddef>

namespace ZelvioLib {

// Whole reads and writes on a descriptor: short transfers and interruptions are
// continued, so a result short of the count means the end of the file (read) or an
// error. Results are 0 or an errno value, never 0 for a transfer that failed (a write
// the volume takes nothing of fails with EIO).
class CPosixIo {
public:
    CPosixIo() = delete;

    // Reads until `count` bytes or the end of the file; `done` receives the bytes read.
    static int ReadFull(int fd, void* buffer, std::size_t count, std::size_t& done);
    // Writes all `count` bytes; `done` receives the bytes written (also on an error).
    static int WriteAll(int fd, const void* data, std::size_t count, std::size_t& done);
    static int WriteAll(int fd, const void* data, std::size_t count);
    // Puts what was written to the file fd on its device and waits until it is there:
    // its data and what is needed to read it back (Data: the size, not the times), or
    // all of it (Whole: a folder's entries). 0 or the errno value of a write the device
    // did not take, now or at an earlier writeback (a disk that failed, a stick pulled
    // out, a FUSE driver gone).
    enum class Part { Data, Whole };
    static int Flush(int fd, Part part);
    // The same for the whole volume fd lies on (every file, every folder); the errors
    // it reports are the volume's since fd was opened or last flushed so.
    static int FlushVolume(int fd);
    // Whether the volume fd lies on takes no writes now (mounted read-only, or made so by
    // its kernel after a write error). False when that cannot be read.
    static bool IsReadOnly(int fd);
};

} // namespace ZelvioLib
