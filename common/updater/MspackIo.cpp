/*
 * Backs libmspack's file callbacks with pread and pwrite on descriptors the caller has set
 * beforehand. Opening picks one of the two by name and mode and wraps it with a position starting
 * at 0; reads, writes and seeks then move that position alone, so several handles on one cabinet
 * do not disturb each other. A handle keeps the descriptor it was opened with, so SetInput and
 * SetOutput must come before the library opens the matching name.
 */
#include "updater/MspackIo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {
namespace {

// What libmspack holds as an open file: our descriptor and our own position.
struct File {
    int fd;
    off_t position;
    bool writable;
};

File* AsFile(mspack_file* file) { return reinterpret_cast<File*>(file); }

} // namespace

CMspackIo::CMspackIo() {
    system.base = mspack_system{Open, Close, Read, Write, Seek, Tell, Message, Alloc, Free, Copy, nullptr};
    system.owner = this;
}

mspack_file* CMspackIo::Open(mspack_system* self, const char* filename, int mode) {
    // The callbacks are static and get only the mspack_system pointer. Since base is the first
    // member of IoSystem, that pointer is also the IoSystem's address and leads back to the owner.
    CMspackIo* io = reinterpret_cast<IoSystem*>(self)->owner;
    if (filename == nullptr) return nullptr;
    if (mode == MSPACK_SYS_OPEN_READ && std::strcmp(filename, CabinetName) == 0 && io->inputFd >= 0)
        return reinterpret_cast<mspack_file*>(new File{io->inputFd, 0, false});
    if (mode == MSPACK_SYS_OPEN_WRITE && std::strcmp(filename, OutputName) == 0 && io->outputFd >= 0)
        return reinterpret_cast<mspack_file*>(new File{io->outputFd, 0, true});
    return nullptr;
}

// Frees the handle only; the descriptor stays open for its owner.
void CMspackIo::Close(mspack_file* file) { delete AsFile(file); }

int CMspackIo::Read(mspack_file* file, void* buffer, int bytes) {
    File* f = AsFile(file);
    if (f == nullptr || bytes < 0 || f->writable) return -1;
    ssize_t n;
    while ((n = ::pread(f->fd, buffer, static_cast<size_t>(bytes), f->position)) < 0 && errno == EINTR) {
    }
    // A short count is passed on as it is, and 0 means the end of the file.
    if (n < 0) return -1;
    f->position += n;
    return static_cast<int>(n);
}

int CMspackIo::Write(mspack_file* file, void* buffer, int bytes) {
    File* f = AsFile(file);
    if (f == nullptr || bytes < 0 || !f->writable) return -1;
    const char* data = static_cast<const char*>(buffer);
    int written = 0;
    while (written < bytes) {
        // pwrite may take only part of the data, so the loop goes on from what was written; a
        // result of 0 counts as a failure, or the loop could spin forever.
        ssize_t n = ::pwrite(f->fd, data + written, static_cast<size_t>(bytes - written), f->position);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        written += static_cast<int>(n);
        f->position += n;
    }
    return written;
}

int CMspackIo::Seek(mspack_file* file, off_t offset, int mode) {
    File* f = AsFile(file);
    if (f == nullptr) return -1;
    off_t base = 0;
    if (mode == MSPACK_SYS_SEEK_CUR) {
        base = f->position;
    } else if (mode == MSPACK_SYS_SEEK_END) {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) return -1;
        base = st.st_size;
    } else if (mode != MSPACK_SYS_SEEK_START) {
        return -1;
    }
    // With a file of 100 bytes, -8 from the end gives position 92, while -101 fails and leaves the
    // position as it was.
    if (base + offset < 0) return -1;
    f->position = base + offset;
    return 0;
}

off_t CMspackIo::Tell(mspack_file* file) { return file ? AsFile(file)->position : -1; }

void CMspackIo::Message(mspack_file*, const char*, ...) {}

void* CMspackIo::Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }

void CMspackIo::Free(void* buffer) { std::free(buffer); }

void CMspackIo::Copy(void* source, void* destination, size_t bytes) { std::memmove(destination, source, bytes); }

} // namespace Updater
