#pragma once
// libmspack's file access, done on descriptors that the caller opened: the library
// never opens, creates or names a file itself. It sees two names: CabinetName reads
// the input descriptor, OutputName writes the output descriptor.
#include <mspack.h>

namespace Updater {

class CMspackIo {
public:
    static constexpr const char* CabinetName = "cabinet";
    static constexpr const char* OutputName = "output";

    CMspackIo();
    CMspackIo(const CMspackIo&) = delete;
    CMspackIo& operator=(const CMspackIo&) = delete;

    mspack_system* System() { return &system.base; }
    // The cabinet, read with pread from offset 0; the descriptor stays the caller's.
    void SetInput(int fd) { inputFd = fd; }
    // Where the next extracted member goes (-1: nowhere); the caller's descriptor.
    void SetOutput(int fd) { outputFd = fd; }

private:
    struct IoSystem {
        mspack_system base;
        CMspackIo* owner;
    };

    static mspack_file* Open(mspack_system* self, const char* filename, int mode);
    static void Close(mspack_file* file);
    static int Read(mspack_file* file, void* buffer, int bytes);
    static int Write(mspack_file* file, void* buffer, int bytes);
    static int Seek(mspack_file* file, off_t offset, int mode);
    static off_t Tell(mspack_file* file);
    static void Message(mspack_file* file, const char* format, ...);
    static void* Alloc(mspack_system* self, size_t bytes);
    static void Free(void* buffer);
    static void Copy(void* source, void* destination, size_t bytes);

    IoSystem system;
    int inputFd = -1;
    int outputFd = -1;
};

} // namespace Updater
