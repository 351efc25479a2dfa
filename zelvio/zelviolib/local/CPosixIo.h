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
};

} // namespace ZelvioLib
