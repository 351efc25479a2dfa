#pragma once
// Calls of the C library that a test can stop or fail at one instant, for the whole
// test program: every flock, write, renameat2, statx, fstatfs, openat and descriptor
// extended-attribute call of the process passes through here (the program
// defines them, so the library's calls reach these first) and goes on to the system
// unchanged unless a test has armed an injection. Arming and disarming are the test's
// own thread's; an injection stays armed only within one test (use the guards).
#include <functional>
#include <string>

namespace ZelvioLibTests::InjectedCalls {

// The path the open descriptor fd of this process stands for (empty when it has
// none): what a hook tells calls apart by.
std::string PathOf(int fd);

// Runs before each flock of the process (not again within itself): returns 0 to let
// the call go on, or an errno value it fails with.
using BeforeFlock = std::function<int(int fd, int operation)>;

class FlockGuard {
public:
    explicit FlockGuard(BeforeFlock hook);
    ~FlockGuard();
    FlockGuard(const FlockGuard&) = delete;
    FlockGuard& operator=(const FlockGuard&) = delete;
};

// Runs before each write of the process (not again within itself): returns 0 to let
// the call go on, or an errno value: then the write puts down half of its bytes and
// answers that many, and one of a single byte fails with that value (a volume that
// fills up in the middle of a write).
using BeforeWrite = std::function<int(int fd)>;

class WriteGuard {
public:
    explicit WriteGuard(BeforeWrite hook);
    ~WriteGuard();
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
};

// Runs before each close of the process, which passes through here too (not again
// within itself); the close goes on when it returns.
using BeforeClose = std::function<void(int fd)>;

class CloseGuard {
public:
    explicit CloseGuard(BeforeClose hook);
    ~CloseGuard();
    CloseGuard(const CloseGuard&) = delete;
    CloseGuard& operator=(const CloseGuard&) = delete;
};

// Runs before each renameat2 of the process (not again within itself), told the
// destination: returns 0 to let the call go on, or an errno value it fails with.
using BeforeRename = std::function<int(int toFolder, const char* to)>;

class RenameGuard {
public:
    explicit RenameGuard(BeforeRename hook);
    ~RenameGuard();
    RenameGuard(const RenameGuard&) = delete;
    RenameGuard& operator=(const RenameGuard&) = delete;
};

// Runs before each openat of the process (not again within itself), told the folder,
// the path and the flags: returns 0 to let the call go on, or an errno value it fails
// with.
using BeforeOpen = std::function<int(int folder, const char* path, int flags)>;

class OpenGuard {
public:
    explicit OpenGuard(BeforeOpen hook);
    ~OpenGuard();
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;
};

// While it lives, statx answers leave out the birth time for files on the device that
// holds `path`, as on a volume that keeps none.
class NoBirthTimes {
public:
    explicit NoBirthTimes(const char* path);
    ~NoBirthTimes();
    NoBirthTimes(const NoBirthTimes&) = delete;
    NoBirthTimes& operator=(const NoBirthTimes&) = delete;
};

// While it lives, statx answers as a kernel before Linux 6.8 (Debian 12's) does: it
// gives no lasting number of a mount (STATX_MNT_ID_UNIQUE).
class NoLastingMountNumbers {
public:
    NoLastingMountNumbers();
    ~NoLastingMountNumbers();
    NoLastingMountNumbers(const NoLastingMountNumbers&) = delete;
    NoLastingMountNumbers& operator=(const NoLastingMountNumbers&) = delete;
};

// While it lives, the extended-attribute calls on descriptors (fsetxattr, fgetxattr,
// fremovexattr) fail with ENOTSUP for files on the device that holds `path`, as on a
// volume that keeps no user attributes (vfat, exFAT).
class NoAttributes {
public:
    explicit NoAttributes(const char* path);
    ~NoAttributes();
    NoAttributes(const NoAttributes&) = delete;
    NoAttributes& operator=(const NoAttributes&) = delete;
};

// While it lives, an open that asks for an unnamed file (O_TMPFILE) fails with
// EOPNOTSUPP, as on a volume that cannot make one (ntfs-3g, vfat, exFAT).
class NoUnnamedFiles {
public:
    NoUnnamedFiles();
    ~NoUnnamedFiles();
    NoUnnamedFiles(const NoUnnamedFiles&) = delete;
    NoUnnamedFiles& operator=(const NoUnnamedFiles&) = delete;
};

// While it lives, the statx, fstatfs and openat calls of the thread that made it are
// counted.
class CountedCalls {
public:
    struct Counts {
        int statx = 0;
        int fstatfs = 0;
        int openat = 0;
    };
    CountedCalls();
    ~CountedCalls();
    CountedCalls(const CountedCalls&) = delete;
    CountedCalls& operator=(const CountedCalls&) = delete;
    // What was counted until now.
    Counts get_Counts() const;
};

} // namespace ZelvioLibTests::InjectedCalls
