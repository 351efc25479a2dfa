// A process that ended mid-step on a user's removable volume, which is then unplugged
// and plugged in again before the next start: it comes back under another device
// number (another loop device, a FUSE mount numbered anew), at another place, and on
// vfat and exFAT with every entry numbered anew. The next start still finds what the
// record names by what survives (the volume's UUID, the path within it, the unique
// names the program made): nothing stays hidden, no half file stays under a user's
// name, and nothing the user may want back is deleted for good.
#include "EndedProcess.h"
#include "InjectedCalls.h"
#include "LoopbackChannel.h"
#include "PrivateMounts.h"
#include "StopsAtStep.h"
#include "TempFolder.h"
#include "VolumeContents.h"

#include "base/CLog.h"
#include "platform/LastError.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/remote/CPeerFileSession.h"
#include "zelviolib/remote/CRemoteFileSystem.h"
#include "zelviolib/remote/CRemoteFileSystemServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZelvioLibTests {
namespace {

using namespace ZelvioLib;
namespace fs = std::filesystem;
using Volume = PrivateMounts::Volume;
using Device = PrivateMounts::Device;
using Step = StopsAtStep::Step;
using VolumeContents::LinesWith;
using VolumeContents::Names;
using VolumeContents::Read;

// How a volume comes back.
struct Return {
    const char* name;
    Volume volume;
    Device device;
    bool elsewhere; // mounted at another folder than before
};

class VolumeComesBack : public ::testing::TestWithParam<Return> {
protected:
    void SetUp() override {
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        fs::create_directories(at);
        fs::create_directories(otherPlace);
        if (!mounts.Image(GetParam().volume, image, at)) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount a " << PrivateMounts::Name(GetParam().volume) << " image: " << mounts.Told();
            GTEST_SKIP() << "cannot mount a " << PrivateMounts::Name(GetParam().volume)
                         << " image: " << mounts.Told();
        }
        fs::create_directories(Folder());
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    std::string Folder() const { return at + "/Documents"; }

    // Unplugged, and plugged in again as the case says.
    void Unplug() { ASSERT_TRUE(mounts.Unmount(image, at)) << mounts.Told(); }
    void PlugIn() {
        if (GetParam().elsewhere)
            at = at == firstPlace ? otherPlace : firstPlace;
        ASSERT_TRUE(mounts.MountAgain(GetParam().volume, image, at, GetParam().device)) << mounts.Told();
        struct stat root {};
        ASSERT_EQ(::stat(at.c_str(), &root), 0);
        if (GetParam().device == Device::Another) {
            ASSERT_NE(root.st_dev, device) << "the volume came back under its old device number";
        }
    }
    void ComesBack() {
        struct stat root {};
        ASSERT_EQ(::stat(at.c_str(), &root), 0);
        device = root.st_dev;
        Unplug();
        PlugIn();
    }

    // Runs body in a child process with this test's state folder, ended as a killed
    // process ends (no clean-up); true when it ended where the body ends it (exit 0).
    bool InEndedProcess(const std::function<void()>& body) {
        return ExitOfEndedProcess(state, [&] { return body(), 1; }) == 0;
    }
    // The other PC makes `path` under its final name and writes "half" to it; then the
    // process ends as a killed one does. True when it got that far.
    bool PeerLeavesHalfFile(const std::string& path) {
        return InEndedProcess([path] {
            CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
            const HANDLE handle =
                session.CreateFile(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
            DWORD written = 0;
            if (handle != INVALID_HANDLE_VALUE &&
                session.Run([&](CLocalFileSystem& local) { return local.WriteFile_(handle, "half", 4, &written); }))
                ::_exit(0);
        });
    }
    // A copy of `path` is written half-way ("half a copy") as the file operations do
    // (CStagedFile); then the process ends as a killed one does. True when it got that
    // far.
    bool CopyLeftHalfWay(const std::string& path) {
        return InEndedProcess([path] {
            auto local = Base::MakeSmart<CLocalFileSystem>();
            CStagedFile copy(local.get(), Base::String::FromUtf8(path));
            const HANDLE handle = copy.Create(0);
            DWORD written = 0;
            if (handle != INVALID_HANDLE_VALUE && local->WriteFile_(handle, "half a copy", 11, &written))
                ::_exit(0);
        });
    }
    // dest holds "old version", and a replace of it by "new version" is killed at
    // `stop` (on a volume with the exchange of names, or without). True when it got
    // there.
    bool ReplaceKilledAt(const std::string& dest, Step stop, bool exchanges);
    std::string LogOfStarts(int starts) { return VolumeContents::LogOfStarts(state, temp.Bytes("starts.log"), starts); }

    // What the Trashes hold, by contents: the volume's, wherever it is mounted now, and
    // the home's.
    std::vector<std::string> Trashed() const {
        return VolumeContents::Trashed({at + "/.Trash-" + std::to_string(::geteuid()), data + "/Trash"});
    }
    // Renames a folder. The FUSE vfat driver used here loses the entries of a folder it
    // renames: there they are moved into a new folder one by one instead, with the times
    // they had (that driver stamps a moved file anew, which a disk's driver does not).
    void RenameFolder(const std::string& from, const std::string& to) const {
        if (GetParam().volume != Volume::Vfat)
            return fs::rename(from, to);
        fs::create_directories(to);
        for (const std::string& name : Names(from)) {
            struct stat before {};
            ASSERT_EQ(::stat((from + "/" + name).c_str(), &before), 0);
            fs::rename(from + "/" + name, to + "/" + name);
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, (to + "/" + name).c_str(), times, 0), 0);
        }
        fs::remove(from);
    }
    // Dates the file an hour back: a file of the user's, whose time is nowhere near the
    // program's last write (the FUSE drivers may stamp a file once more when they let go
    // of it: dated again until it holds).
    static void MadeLongAgo(const std::string& path) {
        const time_t then = ::time(nullptr) - 3600;
        const struct timespec times[2] = {{then, 0}, {then, 0}};
        struct stat status {};
        for (int tries = 0; tries < 100 && ::stat(path.c_str(), &status) == 0 && status.st_mtime > then; ++tries) {
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            ::usleep(10 * 1000);
        }
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        ASSERT_LE(status.st_mtime, then) << path;
    }
    // What the other PC was told when the volume was pulled out from under its write.
    struct Told {
        bool writeFailed = false;
        DWORD writeError = 0;
        bool closed = false;
        DWORD closeError = 0;
    };
    // How far the other PC's write got when the volume was pulled out: before its first
    // byte, between two writes, while a write waits for the volume (also one seconds
    // after the first, more than the volume's time unit), after the last write, or while
    // the close waits for the volume.
    enum class Pulled { BeforeTheFirstByte, MidWrite, DuringAWrite, DuringALateWrite, BeforeTheClose, DuringTheClose };
    // The other PC makes `path` under its final name through this PC's server and writes
    // 1 MiB blocks of 'h' to it; the volume is pulled out `when` the case says, the other
    // PC writes once more (unless pulled out at the close) and closes the file, and this
    // PC's program quits by itself. True when it got that far; what the other PC was
    // told, in `told`, and this PC's log, in `peerLog`.
    bool PeerWriteCutByPull(const std::string& path, Pulled when, Told& told, std::string& peerLog);
    // Pulls the volume out once its driver is `frozen` (Freeze) and a thread of this
    // process waits for its answer; true when one was caught waiting and it was pulled
    // out.
    bool PullOutWhileWaiting(const std::atomic<bool>& frozen);
    // The unfinished files the ended processes' records still name; their text, in `text`.
    int UnfinishedRecorded(std::string& text) const {
        int recorded = 0;
        text.clear();
        for (const auto& record : fs::directory_iterator(CStepRecord::Folder(state)))
            text += Read(record.path());
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            recorded += line.rfind("u ", 0) == 0 ? 1 : line.rfind("f ", 0) == 0 ? -1 : 0;
        return recorded;
    }
    bool RecordsLeft() const {
        const std::string records = CStepRecord::Folder(state);
        return fs::exists(records) && !fs::is_empty(records);
    }

    TempFolder temp;
    const std::string image = temp.Bytes("volume.img");
    const std::string firstPlace = temp.Bytes("stick");
    const std::string otherPlace = temp.Bytes("stick1");
    std::string at = firstPlace;
    const std::string state = temp.Bytes("state");
    const std::string data = temp.Bytes("data");
    dev_t device = 0;
    PrivateMounts mounts; // unmounted before the folders go
};

bool VolumeComesBack::ReplaceKilledAt(const std::string& dest, Step stop, bool exchanges) {
    std::ofstream(dest) << "old version";
    return InEndedProcess([&] {
        auto local = Base::MakeSmart<StopsAtStep>(stop, 0, exchanges);
        CopyOver(*local, dest);
    });
}

bool VolumeComesBack::PullOutWhileWaiting(const std::atomic<bool>& frozen) {
    bool waiting = false;
    for (int tries = 0; tries < 500 && !waiting; ++tries) {
        ::usleep(10 * 1000);
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            // Where the thread sleeps: a FUSE call waits there for its driver's answer.
            std::ifstream sleeping(task.path() / "wchan");
            std::string where;
            waiting = waiting || (frozen && sleeping >> where && where == "request_wait_answer");
        }
    }
    return mounts.PullOut(image, at) && waiting;
}

bool VolumeComesBack::PeerWriteCutByPull(const std::string& path, Pulled when, Told& told, std::string& peerLog) {
    const std::string toldFile = temp.Bytes("told"), logFile = temp.Bytes("peer.log");
    ::unlink(logFile.c_str());
    const bool ran = InEndedProcess([&] {
        Base::CLog::Instance().Close();
        if (!Base::CLog::Instance().Open(Base::String::FromUtf8(logFile), 0))
            return;
        Base::SmartPtr<LoopbackChannel> client = new LoopbackChannel(), host = new LoopbackChannel();
        LoopbackChannel::Join(*client, *host);
        auto server = Base::MakeSmart<CRemoteFileSystemServer>(host);
        server->Start();
        auto remote = Base::MakeSmart<CRemoteFileSystem>(client);
        const std::string block(1 << 20, 'h');
        const HANDLE handle =
            remote->CreateFile_(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
        const bool late = when == Pulled::DuringALateWrite;
        const bool midWrite = when == Pulled::MidWrite || when == Pulled::DuringAWrite || late;
        const int before = when == Pulled::BeforeTheFirstByte ? 0 : midWrite ? 2 : 4;
        DWORD written = 0;
        for (int i = 0; i < before && handle != INVALID_HANDLE_VALUE; ++i) {
            // Written for longer than the volume's time unit (two seconds on FUSE).
            if (late && i == 1)
                ::sleep(3);
            if (!remote->WriteFile_(handle, block.data(), static_cast<DWORD>(block.size()), &written))
                return;
        }
        // Pulled out at once, or once the next call on the file (a write, or the close)
        // began, the volume's driver frozen then, and waits for it (ntfs-3g's close asks
        // the driver nothing past a volume's first: then the look at the file after it).
        const bool waits = when == Pulled::DuringAWrite || late || when == Pulled::DuringTheClose;
        const std::string opened = handle != INVALID_HANDLE_VALUE ? fs::canonical(path).string() : "";
        std::atomic<bool> frozen = false;
        const auto freeze = [&](Pulled step, int fd) {
            if (when == step && !frozen && InjectedCalls::PathOf(fd) == opened)
                frozen = mounts.Freeze(image, at);
        };
        const InjectedCalls::WriteGuard writing([&](int fd) {
            freeze(late ? Pulled::DuringALateWrite : Pulled::DuringAWrite, fd);
            return 0;
        });
        const InjectedCalls::CloseGuard closing([&](int fd) { freeze(Pulled::DuringTheClose, fd); });
        std::atomic<bool> pulled = false;
        std::thread puller;
        if (handle != INVALID_HANDLE_VALUE && !waits)
            pulled = mounts.PullOut(image, at);
        else if (handle != INVALID_HANDLE_VALUE)
            puller = std::thread([&] { pulled = PullOutWhileWaiting(frozen); });
        if (!pulled && !puller.joinable()) {
            Base::CLog::Instance().Write(1, u"Not pulled out: %u %S", remote->GetLastError(), mounts.Told().c_str());
            return;
        }
        Told got;
        if (when != Pulled::BeforeTheClose && when != Pulled::DuringTheClose) {
            got.writeFailed = !remote->WriteFile_(handle, block.data(), static_cast<DWORD>(block.size()), &written);
            got.writeError = got.writeFailed ? remote->GetLastError() : 0;
        }
        got.closed = remote->CloseFile(handle) != 0;
        got.closeError = got.closed ? 0 : remote->GetLastError();
        if (puller.joinable())
            puller.join();
        if (!pulled) {
            Base::CLog::Instance().Write(1, u"Not pulled out while the call waited: %S", mounts.Told().c_str());
            return;
        }
        server->Stop();
        Base::CLog::Instance().Close();
        std::ofstream(toldFile) << got.writeFailed << ' ' << got.writeError << ' ' << got.closed << ' '
                                << got.closeError;
        ::_exit(0);
    });
    std::ifstream(toldFile) >> told.writeFailed >> told.writeError >> told.closed >> told.closeError;
    peerLog = Read(logFile);
    return ran;
}

// A replace killed at a step that leaves the old version under a name of the
// program's own (after the exchange, or set aside where the volume has no exchange):
// once the volume is back, however it came back, the old version is put back at its
// name or, where the new one stands there, moved to the Trash; nothing stays hidden
// and no record stays behind. A copy of the new version that never got its name goes
// to the Trash too where nothing proves it unchanged since it was written.
TEST_P(VolumeComesBack, AReplaceCutShortLeavesNoVersionHidden) {
    struct Case {
        const char* what;
        bool exchanges;
        Step stop;
        // Meanwhile (on another PC) the user renamed the folder and made a new one
        // under its name.
        bool folderReplaced;
        const char* atName;  // what the name holds after the next start
        const char* inTrash; // the version in a Trash, or null
    };
    const Case cases[] = {
        {"after the exchange", true, Step::Remove, false, "new version", "old version"},
        {"no exchange: the old version set aside", false, Step::Place, false, "old version", nullptr},
        {"no exchange: the new version in place", false, Step::Remove, false, "new version", "old version"},
        {"after the exchange, the folder replaced", true, Step::Remove, true, "new version", "old version"},
        {"set aside, the folder replaced", false, Step::Place, true, "old version", nullptr},
        {"before the exchange", true, Step::Exchange, false, "old version", nullptr},
        {"no exchange: before the set-aside", false, Step::SetAside, false, "old version", nullptr},
        {"before the exchange, the folder replaced", true, Step::Exchange, true, "old version", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = Folder() + "/report.txt";
        ASSERT_TRUE(ReplaceKilledAt(dest, c.stop, c.exchanges)) << "never reached the step";
        ComesBack();
        std::string folder = Folder();
        if (c.folderReplaced) {
            folder = Folder() + " (old)";
            RenameFolder(Folder(), folder);
            fs::create_directories(Folder());
            std::ofstream(Folder() + "/report.txt") << "made since";
        }
        const std::string log = LogOfStarts(1);
        EXPECT_EQ(Names(folder), std::vector<std::string> {"report.txt"}) << log;
        EXPECT_EQ(Read(folder + "/report.txt"), c.atName);
        const std::vector<std::string> trashed = Trashed();
        if (c.inTrash != nullptr) {
            EXPECT_EQ(std::count(trashed.begin(), trashed.end(), c.inTrash), 1) << log;
        }
        for (const std::string& version : trashed)
            EXPECT_NE(version, c.atName) << log;
        if (c.folderReplaced) {
            EXPECT_EQ(Names(Folder()), std::vector<std::string> {"report.txt"});
            EXPECT_EQ(Read(Folder() + "/report.txt"), "made since");
            fs::remove_all(folder);
        }
        EXPECT_FALSE(RecordsLeft()) << log;
        fs::remove_all(at + "/.Trash-" + std::to_string(::geteuid()));
        fs::remove_all(data + "/Trash");
        fs::remove(Folder() + "/report.txt");
    }
}

// The other PC writes a file under its final name; the process is killed half-way and
// the volume comes back. The half file does not stay under the name: it is deleted
// where the volume proves it the program's and unchanged, else moved to the Trash.
TEST_P(VolumeComesBack, APeersHalfFileDoesNotStayUnderItsName) {
    ASSERT_TRUE(PeerLeavesHalfFile(Folder() + "/half.bin"));
    ComesBack();
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1);
    EXPECT_TRUE(Names(Folder()).empty());
    const std::vector<std::string> trashed = Trashed();
    EXPECT_TRUE(trashed.empty() || trashed == std::vector<std::string> {"half"});
    EXPECT_FALSE(RecordsLeft());
}

// The other PC writes a file under its final name; the process is killed half-way, and
// while the volume is away the user renames its folder (and, in one case, makes a new
// folder under the old name holding a file of that same name). Once the volume is
// back the half file does not stay under the name in the renamed folder, the user's
// new file stays as it is, and no record is kept.
TEST_P(VolumeComesBack, APeersHalfFileInAFolderRenamedWhileAwayDoesNotStay) {
    const bool newFolderAtOldPath[] = {false, true};
    for (const bool replaced : newFolderAtOldPath) {
        SCOPED_TRACE(replaced ? "a new folder at the old path" : "renamed");
        ASSERT_TRUE(PeerLeavesHalfFile(Folder() + "/half.bin"));
        ComesBack();
        const std::string renamed = Folder() + " (renamed)";
        RenameFolder(Folder(), renamed);
        if (replaced) {
            fs::create_directories(Folder());
            std::ofstream(Folder() + "/half.bin") << "made since";
            MadeLongAgo(Folder() + "/half.bin");
        }
        const std::string log = LogOfStarts(1);
        EXPECT_TRUE(Names(renamed).empty()) << log;
        if (replaced) {
            EXPECT_EQ(Read(Folder() + "/half.bin"), "made since") << log;
        }
        const std::vector<std::string> trashed = Trashed();
        EXPECT_TRUE(trashed.empty() || trashed == std::vector<std::string> {"half"}) << log;
        EXPECT_FALSE(RecordsLeft()) << log;
        fs::remove_all(renamed);
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        fs::remove_all(at + "/.Trash-" + std::to_string(::geteuid()));
        fs::remove_all(data + "/Trash");
        fs::remove_all(CStepRecord::Folder(state));
    }
}

// A peer's half file and a copy cut short, on a volume that comes back read-only (a
// memory card whose lock is on, a disk the system would not mount for writing): the
// next start can remove neither, so it keeps their record; once the volume can be
// written again, neither stays.
TEST_P(VolumeComesBack, WhatAVolumeBackReadOnlyKeepsIsRemovedOnceItIsWritable) {
    ASSERT_TRUE(PeerLeavesHalfFile(Folder() + "/half.bin"));
    ASSERT_TRUE(CopyLeftHalfWay(Folder() + "/report.txt"));
    ASSERT_EQ(Names(Folder()).size(), 2u) << "the half file and the copy were made";
    ComesBack();
    ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const std::string log = LogOfStarts(1);
    EXPECT_EQ(Names(Folder()).size(), 2u) << log;
    EXPECT_TRUE(RecordsLeft()) << log;
    ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT, nullptr), 0);
    const std::string logWritable = LogOfStarts(1);
    EXPECT_TRUE(Names(Folder()).empty()) << logWritable;
    for (const std::string& trashed : Trashed())
        EXPECT_TRUE(trashed == "half" || trashed == "half a copy") << trashed;
    EXPECT_FALSE(RecordsLeft()) << logWritable;
}

// The user deletes the folder in which a process that ended left a half file of the
// other PC's, or a version of a file set aside, and the volume goes away (to another
// PC, say) before any start. Once it is back the next start says so once, in words,
// and the record ends: a later start has nothing to say of it. Where the user made a
// new folder under that name meanwhile, with a file of the same name in it, that file
// stays as it is.
TEST_P(VolumeComesBack, AFolderDeletedWhileAwayEndsItsRecordOnceItIsBack) {
    struct Case {
        const char* what;
        bool setAside;
        bool madeAgain; // a new folder under its name, a file of the user's in it
    };
    const Case cases[] = {{"a peer's half file", false, false},
                          {"a version set aside", true, false},
                          {"a peer's half file, the folder made again", false, true},
                          {"a version set aside, the folder made again", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Folder() + "/inner";
        const std::string file = folder + (c.setAside ? "/report.txt" : "/half.bin");
        fs::create_directories(folder);
        if (c.setAside) {
            ASSERT_TRUE(ReplaceKilledAt(file, Step::Place, false)) << "never reached the step";
        } else {
            ASSERT_TRUE(PeerLeavesHalfFile(file));
        }
        // No start runs meanwhile: to the record it is all one whether the folder went
        // just before the volume did or while it was away.
        fs::remove_all(folder);
        if (c.madeAgain) {
            fs::create_directories(folder);
            std::ofstream(file) << "the user's";
            MadeLongAgo(file);
        }
        ComesBack();
        const std::string first = LogOfStarts(1);
        // Where numbers confirm nothing, the new folder is taken for the old one, which
        // no longer holds the entry's file: nothing to say of it.
        EXPECT_EQ(LinesWith(first, "is no longer on its volume"), c.madeAgain ? LinesWith(first, "inner") : 1)
            << first;
        EXPECT_FALSE(RecordsLeft()) << first;
        // Where the volume is now.
        const std::string folderNow = Folder() + "/inner";
        if (c.madeAgain) {
            EXPECT_EQ(Read(folderNow + "/" + fs::path(file).filename().string()), "the user's") << first;
        }
        const std::string second = LogOfStarts(1);
        EXPECT_EQ(LinesWith(second, "inner"), 0) << second;
        fs::remove_all(CStepRecord::Folder(state));
        fs::remove_all(folderNow);
    }
}

// The other PC's write under a file's final name fails (EIO from the device), and the
// volume turns read-only before the other PC closes the file: the half file cannot be
// removed then (EROFS), so its record is kept, through a start while the volume is
// still read-only too; once it can be written again the next start removes it.
TEST_P(VolumeComesBack, AHalfFileThatCannotBeRemovedStaysRecordedUntilItCanBe) {
    const std::string path = Folder() + "/incoming.bin";
    const std::string mountPoint = at;
    const bool ran = InEndedProcess([&] {
        CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
        const HANDLE handle =
            session.CreateFile(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
        DWORD written = 0;
        const auto write = [&] {
            return session.Run([&](CLocalFileSystem& local) { return local.WriteFile_(handle, "half", 4, &written); });
        };
        if (handle == INVALID_HANDLE_VALUE || !write())
            return;
        BOOL failed = FALSE;
        {
            const InjectedCalls::WriteGuard deviceError(
                [&](int fd) { return InjectedCalls::PathOf(fd) == path ? EIO : 0; });
            failed = !write();
        }
        // A mount with a file open for writing cannot turn read-only: the volume is
        // reached through a read-only mount of itself from now on instead.
        if (failed && session.get_LastError() == ERROR_IO_DEVICE &&
            ::mount(mountPoint.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            ::mount(nullptr, mountPoint.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0 &&
            session.CloseFile(handle))
            ::_exit(0);
    });
    ASSERT_TRUE(ran) << "the write did not fail as the device said, or the volume did not turn read-only";
    EXPECT_TRUE(fs::exists(path));
    const std::string readOnly = LogOfStarts(1);
    EXPECT_TRUE(fs::exists(path)) << readOnly;
    EXPECT_TRUE(RecordsLeft()) << readOnly;
    ASSERT_EQ(::umount2(at.c_str(), 0), 0);
    const std::string writable = LogOfStarts(1);
    EXPECT_TRUE(Names(Folder()).empty()) << writable;
    EXPECT_FALSE(RecordsLeft()) << writable;
}

// A copy cut short on a volume that is away at the next start: its record is kept,
// said once per process in words, and once the volume is back the copy goes. Where
// nothing on the volume proves it unchanged (no birth times, entries numbered anew) it
// goes to the Trash, and the start says why in words that hold for a copy with data.
TEST_P(VolumeComesBack, ACopyLeftOnAVolumeThatIsAwayGoesOnceItIsBack) {
    ASSERT_TRUE(CopyLeftHalfWay(Folder() + "/report.txt"));
    const std::vector<std::string> made = Names(Folder());
    ASSERT_EQ(made.size(), 1u) << "the copy was made";
    struct stat root {};
    ASSERT_EQ(::stat(at.c_str(), &root), 0);
    device = root.st_dev;
    Unplug();
    const std::string log = LogOfStarts(2);
    EXPECT_EQ(LinesWith(log, "is not mounted now"), 1) << log;
    EXPECT_TRUE(RecordsLeft());
    PlugIn();
    const std::string back = LogOfStarts(1);
    EXPECT_TRUE(Names(Folder()).empty()) << back;
    const std::vector<std::string> trashed = Trashed();
    EXPECT_TRUE(trashed.empty() || trashed == std::vector<std::string> {"half a copy"});
    EXPECT_FALSE(RecordsLeft());
    // Whatever became of it, the start says it in words true of a copy that holds data.
    const std::string copy = Folder() + "/" + made.front();
    EXPECT_EQ(LinesWith(back, copy), 1) << back;
    EXPECT_EQ(LinesWith(back, "empty"), 0) << back;
    // vfat and exFAT number their entries anew at each mount and keep no birth times.
    if (GetParam().volume == Volume::Vfat || GetParam().volume == Volume::Exfat) {
        EXPECT_EQ(LinesWith(back, "Moved the temporary file " + copy + " left by a copy cut short in a recorded "
                                  "folder to the Trash: its volume was mounted again since"),
                  1)
            << back;
    }
}

// A USB disk mounted through FUSE (vfat, exFAT, NTFS), pulled out while in use: the
// other PC writes a file under its final name on it, the stick is pulled out (its FUSE
// driver gone) at the step a test names, and this PC's program quits by itself.
class StickPulled : public VolumeComesBack {
protected:
    // The other PC is told the write (or the close) failed, with the error that says
    // why; the half file, which could not be removed then, stays recorded (said once
    // in words) while the stick is away, and is gone from its name after the next start
    // once the stick is back (mounted elsewhere first, then at its place); no record
    // stays behind. So in a folder and at the stick's root, where the path leads into
    // the empty folder the stick was mounted on once it is pulled out.
    void LeavesNoHalfFileOnceItIsBack(Pulled when);
    void LeavesNoHalfFileOnceItIsBack(Pulled when, const std::string& within);
    // The FUSE vfat driver keeps its allocation table in memory: ended, it leaves the
    // volume with clusters in use marked free, which the next driver hands out again
    // (its own loss, with or without this program). The volume is checked before it is
    // used again, as a system does with a stick that was pulled out.
    void CheckAfterPull() const {
        if (GetParam().volume == Volume::Vfat) {
            ASSERT_LE(std::system(("fsck.vfat -a '" + image + "' >/dev/null 2>&1").c_str()), 256);
        }
    }
};

void StickPulled::LeavesNoHalfFileOnceItIsBack(Pulled when) {
    for (const char* within : {"/Documents", ""}) {
        SCOPED_TRACE(*within != 0 ? "in a folder" : "at the root");
        LeavesNoHalfFileOnceItIsBack(when, within);
        fs::remove_all(at + "/.Trash-" + std::to_string(::geteuid()));
        fs::remove_all(data + "/Trash");
        fs::remove_all(CStepRecord::Folder(state));
    }
}

void StickPulled::LeavesNoHalfFileOnceItIsBack(Pulled when, const std::string& within) {
    const auto deviceGone = [](DWORD error) { return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_IO_DEVICE; };
    Told told;
    std::string peerLog;
    ASSERT_TRUE(PeerWriteCutByPull(at + within + "/incoming.bin", when, told, peerLog)) << peerLog;
    if (when == Pulled::BeforeTheClose || when == Pulled::DuringTheClose) {
        EXPECT_FALSE(told.closed) << "a close that cannot confirm the file was told as done";
        EXPECT_TRUE(deviceGone(told.closeError)) << told.closeError;
    } else {
        EXPECT_TRUE(told.writeFailed);
        EXPECT_TRUE(deviceGone(told.writeError)) << told.writeError;
    }
    EXPECT_EQ(LinesWith(peerLog, "Cannot remove the half-written file"), 1) << peerLog;
    std::string records;
    EXPECT_EQ(UnfinishedRecorded(records), 1) << "the half file's entry was ended:\n" << records;
    const std::string away = LogOfStarts(1);
    EXPECT_EQ(UnfinishedRecorded(records), 1) << away;
    CheckAfterPull();
    at = otherPlace;
    ASSERT_TRUE(mounts.MountAgain(GetParam().volume, image, at, Device::AsItComes)) << mounts.Told();
    ASSERT_TRUE(mounts.Unmount(image, at)) << mounts.Told();
    at = firstPlace;
    ASSERT_TRUE(mounts.MountAgain(GetParam().volume, image, at, Device::AsItComes)) << mounts.Told();
    const std::string log = LogOfStarts(1);
    EXPECT_FALSE(fs::exists(at + within + "/incoming.bin")) << log;
    if (!within.empty()) {
        EXPECT_TRUE(Names(at + within).empty()) << log;
    }
    for (const std::string& trash : {at + "/.Trash-" + std::to_string(::geteuid()), data + "/Trash"}) {
        if (!fs::exists(trash + "/files"))
            continue;
        for (const std::string& name : Names(trash + "/files")) {
            EXPECT_EQ(name.rfind("incoming", 0), 0u) << "something else was trashed: " << name;
        }
    }
    EXPECT_FALSE(RecordsLeft()) << log;
}

TEST_P(StickPulled, MidWriteLeavesNoHalfFileOnceItIsBack) { LeavesNoHalfFileOnceItIsBack(Pulled::MidWrite); }

TEST_P(StickPulled, BeforeTheFirstByteLeavesNoHalfFileOnceItIsBack) {
    LeavesNoHalfFileOnceItIsBack(Pulled::BeforeTheFirstByte);
}

TEST_P(StickPulled, DuringAWriteLeavesNoHalfFileOnceItIsBack) { LeavesNoHalfFileOnceItIsBack(Pulled::DuringAWrite); }

// The driver ended seconds into the writing leaves the entry with a time it had in
// between (exFAT: the one it was made with), older than the last recorded write.
TEST_P(StickPulled, DuringAWriteSecondsInLeavesNoHalfFileOnceItIsBack) {
    LeavesNoHalfFileOnceItIsBack(Pulled::DuringALateWrite);
}

// Pulled out just after the other PC's open made the file, before it was recorded: the
// other PC is told the device is gone, the announcement is kept while the stick is
// away, and once it is back nothing is left under the name, nor any record.
TEST_P(StickPulled, JustAfterTheFileWasMadeLeavesNothingOnceItIsBack) {
    const std::string path = Folder() + "/incoming.bin";
    const std::string toldFile = temp.Bytes("told");
    const bool ran = InEndedProcess([&] {
        auto local = Base::MakeSmart<StopsAtStep>(std::nullopt, 0, false);
        local->onStep = [&](Step step) {
            if (step == Step::Made)
                mounts.PullOut(image, at);
        };
        CPeerFileSession session(local);
        const HANDLE handle =
            session.CreateFile(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
        if (handle != INVALID_HANDLE_VALUE)
            return;
        std::ofstream(toldFile) << session.get_LastError();
        ::_exit(0);
    });
    ASSERT_TRUE(ran) << "the open went through";
    DWORD told = 0;
    std::ifstream(toldFile) >> told;
    EXPECT_EQ(told, ERROR_DEVICE_NOT_CONNECTED);
    const std::string away = LogOfStarts(1);
    EXPECT_TRUE(RecordsLeft()) << away;
    CheckAfterPull();
    ASSERT_TRUE(mounts.MountAgain(GetParam().volume, image, at, Device::AsItComes)) << mounts.Told();
    const std::string log = LogOfStarts(1);
    EXPECT_FALSE(fs::exists(path)) << log;
    EXPECT_FALSE(RecordsLeft()) << log;
}

TEST_P(StickPulled, BeforeTheCloseLeavesNoHalfFileOnceItIsBack) {
    LeavesNoHalfFileOnceItIsBack(Pulled::BeforeTheClose);
}

TEST_P(StickPulled, DuringTheCloseLeavesNoHalfFileOnceItIsBack) {
    LeavesNoHalfFileOnceItIsBack(Pulled::DuringTheClose);
}

// An ext4 volume on a worn disk.
class DiskWorn : public VolumeComesBack {};

// The other PC's half file, left by a process that ended, on a disk whose sector that
// tells whether the file is the program's (its mark) wears out: the next starts cannot
// tell, so they keep its record and say so once, in words; once the disk reads it
// again, the next start removes the file. Where reads fail, the volume cannot be known
// at all (blkid reads its last sectors): it counts as away.
TEST_P(DiskWorn, AHalfFileThatCannotBeReadStaysRecordedUntilItCanBe) {
    const PrivateMounts::Worn worn[] = {PrivateMounts::Worn::Unreadable, PrivateMounts::Worn::Zeroed};
    for (const PrivateMounts::Worn how : worn) {
        SCOPED_TRACE(how == PrivateMounts::Worn::Unreadable ? "unreadable" : "zeroed");
        const std::string path = at + "/half.bin";
        ASSERT_TRUE(PeerLeavesHalfFile(path));
        ASSERT_TRUE(mounts.WearOut(how, image, at, path)) << mounts.Told();
        const std::string worn = LogOfStarts(2);
        EXPECT_TRUE(fs::exists(path)) << worn;
        EXPECT_TRUE(RecordsLeft()) << worn;
        EXPECT_EQ(LinesWith(worn, "half.bin"), 1) << worn;
        ASSERT_TRUE(mounts.Mend(image, at)) << mounts.Told();
        const std::string mended = LogOfStarts(1);
        EXPECT_FALSE(fs::exists(path)) << mended;
        EXPECT_FALSE(RecordsLeft()) << mended;
    }
}

// A volume and another that bears its name, each mounted as it comes.
class VolumesNamedAlike : public VolumeComesBack {};

// A stick and a block copy of it (the same UUID; mkfs.ntfs gives one to volumes made in
// the same second too) are both mounted when the next start runs: the stick back at
// another place, the copy at the stick's old place. Nothing tells which is the one the
// record means, so neither is acted on: the start says so, and the record is kept until
// only one is mounted; then the stick's old version is made visible.
TEST_P(VolumesNamedAlike, AVolumeMountedBesideACopyOfItIsLeftUntilOneIsGone) {
    const std::string copy = temp.Bytes("copy.img");
    const std::string dest = Folder() + "/report.txt";
    ASSERT_TRUE(ReplaceKilledAt(dest, Step::Remove, false)) << "never reached the step";
    Unplug();
    ASSERT_EQ(std::system(("cp '" + image + "' '" + copy + "'").c_str()), 0);
    ASSERT_TRUE(mounts.MountAgain(GetParam().volume, image, otherPlace, Device::AsItComes)) << mounts.Told();
    if (!mounts.MountAgain(GetParam().volume, copy, firstPlace, Device::AsItComes)) {
        if (GetParam().volume == Volume::Btrfs)
            GTEST_SKIP() << "this kernel mounts no copy of a btrfs volume beside it (before Linux 6.7)";
        FAIL() << mounts.Told();
    }
    const std::vector<std::string> before = Names(otherPlace + "/Documents");
    const std::string log = LogOfStarts(1);
    EXPECT_EQ(Names(otherPlace + "/Documents"), before) << log;
    EXPECT_EQ(Names(firstPlace + "/Documents"), before) << log;
    EXPECT_EQ(LinesWith(log, "is mounted as two volumes"), 1) << log;
    EXPECT_TRUE(RecordsLeft()) << log;

    ASSERT_TRUE(mounts.Unmount(copy, firstPlace)) << mounts.Told();
    at = otherPlace;
    const std::string logBack = LogOfStarts(1);
    EXPECT_EQ(Names(Folder()), std::vector<std::string> {"report.txt"}) << logBack;
    EXPECT_EQ(Read(Folder() + "/report.txt"), "new version");
    const std::vector<std::string> trashed = Trashed();
    EXPECT_EQ(std::count(trashed.begin(), trashed.end(), "old version"), 1) << logBack;
    EXPECT_FALSE(RecordsLeft()) << logBack;
}

// A volume known by its place alone (a FUSE driver that names no device, a tmpfs).
class VolumeKnownByItsPlace : public VolumeComesBack {
protected:
    // In Folder(): a replace of report.txt cut short with the old version set aside, the
    // other PC's half file half.bin, and the entries of a version set aside, a copy and
    // a half file whose files the user deleted since (true when it got that far). Each
    // is an ended process's.
    bool LeaveEntries() {
        if (!ReplaceKilledAt(Folder() + "/report.txt", Step::Place, false) ||
            !PeerLeavesHalfFile(Folder() + "/half.bin"))
            return false;
        const std::vector<std::string> before = Names(Folder());
        if (!ReplaceKilledAt(Folder() + "/gone.txt", Step::Place, false) || !PeerLeavesHalfFile(Folder() + "/gone.bin"))
            return false;
        for (const std::string& name : Names(Folder()))
            if (std::find(before.begin(), before.end(), name) == before.end())
                fs::remove(Folder() + "/" + name);
        return Names(Folder()).size() == before.size();
    }
    // What the next start left once the volume is back: the old version at its name, no
    // half file, nothing else in the folder (the copy of the new version gone too), the
    // old version in no Trash.
    void ExpectPutRight(const std::string& log) {
        EXPECT_EQ(Names(Folder()), std::vector<std::string> {"report.txt"}) << log;
        EXPECT_EQ(Read(Folder() + "/report.txt"), "old version") << log;
        for (const std::string& trashed : Trashed())
            EXPECT_TRUE(trashed == "half" || trashed == "new version") << trashed << "\n" << log;
    }
    void Clear() {
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        fs::remove_all(at + "/.Trash-" + std::to_string(::geteuid()));
        fs::remove_all(data + "/Trash");
        fs::remove_all(CStepRecord::Folder(state));
    }
};

// What ended processes left on a volume known by its place alone, another volume (a
// tmpfs) mounted over it at the next starts, with files of the user's where the version
// and the half file lay: nothing of the record is taken as gone, nothing on the other
// volume is touched, and the starts say so once, for the volume, not for each entry.
// Once the volume is back in its place the next start puts the version back at its
// name and takes the half file away from its name. On a kernel that names mounts
// lastingly (the volume back is the mount recorded) it ends the entries whose files
// the user deleted too, and keeps no record; on one that does not, nothing shows the
// volume to be the one recorded (its device number may have been handed on), so those
// entries are kept, said once.
class CoveredVolumeKnownByItsPlace : public VolumeKnownByItsPlace {};

TEST_P(CoveredVolumeKnownByItsPlace, AnotherVolumeInItsPlaceEndsNoEntryOfIt) {
    for (const bool lasting : {true, false}) {
        SCOPED_TRACE(lasting ? "lasting mount numbers" : "no lasting mount numbers");
        std::optional<InjectedCalls::NoLastingMountNumbers> older;
        if (!lasting)
            older.emplace();
        ASSERT_TRUE(LeaveEntries()) << "never reached the steps";
        ASSERT_TRUE(mounts.Tmpfs(at, "16m"));
        fs::create_directories(Folder());
        std::ofstream(Folder() + "/report.txt") << "the user's";
        std::ofstream(Folder() + "/half.bin") << "the user's";
        MadeLongAgo(Folder() + "/half.bin");
        const std::string covered = LogOfStarts(2);
        EXPECT_EQ(Names(Folder()), (std::vector<std::string> {"half.bin", "report.txt"})) << covered;
        EXPECT_EQ(Read(Folder() + "/report.txt"), "the user's");
        EXPECT_EQ(Read(Folder() + "/half.bin"), "the user's");
        EXPECT_TRUE(Trashed().empty()) << covered;
        EXPECT_TRUE(RecordsLeft()) << covered;
        EXPECT_EQ(LinesWith(covered, "mounted at " + at + " "), 1) << covered;
        EXPECT_EQ(LinesWith(covered, Folder()), 0) << covered;

        ASSERT_EQ(::umount2(at.c_str(), 0), 0);
        const std::string back = LogOfStarts(1);
        ExpectPutRight(back);
        EXPECT_EQ(RecordsLeft(), !lasting) << back;
        EXPECT_EQ(LinesWith(back, "Nothing shows that the volume mounted at " + at + " "), lasting ? 0 : 1) << back;
        Clear();
    }
}

// A volume known by its place alone is unplugged, another volume (a tmpfs) is mounted
// at its place for a start, then it is plugged in again, as it comes or under another
// device number. The start with the other volume keeps every entry, said once; the next
// puts right what the record names and finds (the version back at its name, the half
// file away from its name). Under either device number nothing shows that the volume
// is not another one alike (a second stick, another share; the tmpfs may have had its
// number meanwhile): the entries of files the user deleted are kept, said once.
class ReturningVolumeKnownByItsPlace : public VolumeKnownByItsPlace {};

TEST_P(ReturningVolumeKnownByItsPlace, PluggedInAgainAfterAnotherVolumeItIsPutRight) {
    ASSERT_TRUE(LeaveEntries()) << "never reached the steps";
    struct stat root {};
    ASSERT_EQ(::stat(at.c_str(), &root), 0);
    device = root.st_dev;
    Unplug();
    ASSERT_TRUE(mounts.Tmpfs(at, "16m"));
    const std::string other = LogOfStarts(1);
    EXPECT_TRUE(RecordsLeft()) << other;
    EXPECT_EQ(LinesWith(other, "another volume (tmpfs) is mounted in its place"), 1) << other;
    EXPECT_EQ(LinesWith(other, Folder()), 0) << other;
    ASSERT_EQ(::umount2(at.c_str(), 0), 0);

    PlugIn();
    const std::string back = LogOfStarts(1);
    ExpectPutRight(back);
    EXPECT_TRUE(RecordsLeft()) << back;
    EXPECT_EQ(LinesWith(back, "Nothing shows that the volume mounted at " + at + " "), 1) << back;
}

// A replace cut short on a volume known by its place alone leaves the user's earlier
// version under a name of the program's own; the volume is unplugged, and another one
// of its kind (another stick) is mounted at its place for a start, under the very device
// number it had (the kernel hands a freed number to the next mount). That start touches
// nothing on the other volume and ends no entry for what is not there, said once; once
// the volume is back, the next start makes the earlier version visible: at its name, or
// in the Trash where the new version stands there.
class SwappedVolumeKnownByItsPlace : public VolumeKnownByItsPlace {};

TEST_P(SwappedVolumeKnownByItsPlace, AnotherVolumeUnderItsDeviceNumberLeavesNoVersionHidden) {
    struct Case {
        const char* what;
        bool exchanges;
        Step stop;
        bool folderThere;    // the other volume holds a folder of that name, and a file of that name
        const char* atName;  // what the name holds once the volume is back
        const char* inTrash; // the version in a Trash, or null
    };
    const Case cases[] = {
        {"after the exchange", true, Step::Remove, true, "new version", "old version"},
        {"no exchange: the old version set aside", false, Step::Place, true, "old version", nullptr},
        {"after the exchange, no such folder on the other volume", true, Step::Remove, false, "new version",
         "old version"},
    };
    const std::string other = temp.Bytes("other.img");
    ASSERT_TRUE(mounts.Image(GetParam().volume, other, otherPlace)) << mounts.Told();
    ASSERT_TRUE(mounts.Unmount(other, otherPlace)) << mounts.Told();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = Folder() + "/report.txt";
        ASSERT_TRUE(ReplaceKilledAt(dest, c.stop, c.exchanges)) << "never reached the step";
        struct stat root {};
        ASSERT_EQ(::stat(at.c_str(), &root), 0);
        Unplug();
        if (!mounts.MountUnder(root.st_dev, GetParam().volume, other, at))
            GTEST_SKIP() << "the other volume cannot get the device number the first had: " << mounts.Told();
        struct stat swapped {};
        ASSERT_EQ(::stat(at.c_str(), &swapped), 0);
        ASSERT_EQ(swapped.st_dev, root.st_dev) << "the other volume came under another device number";
        fs::remove_all(Folder());
        if (c.folderThere) {
            fs::create_directories(Folder());
            std::ofstream(dest) << "the other volume's";
        }
        const std::string log = LogOfStarts(1);
        EXPECT_EQ(fs::exists(Folder()), c.folderThere) << log;
        if (c.folderThere) {
            EXPECT_EQ(Names(Folder()), std::vector<std::string> {"report.txt"}) << log;
            EXPECT_EQ(Read(dest), "the other volume's");
        }
        EXPECT_TRUE(Trashed().empty()) << log;
        EXPECT_TRUE(RecordsLeft()) << log;
        EXPECT_EQ(LinesWith(log, "Nothing shows that the volume mounted at " + at + " "), 1) << log;

        ASSERT_TRUE(mounts.Unmount(other, at)) << mounts.Told();
        ASSERT_TRUE(mounts.MountAgain(GetParam().volume, image, at, Device::AsItComes)) << mounts.Told();
        const std::string back = LogOfStarts(1);
        EXPECT_EQ(Names(Folder()), std::vector<std::string> {"report.txt"}) << back;
        EXPECT_EQ(Read(dest), c.atName);
        const std::vector<std::string> trashed = Trashed();
        if (c.inTrash != nullptr) {
            EXPECT_EQ(std::count(trashed.begin(), trashed.end(), c.inTrash), 1) << back;
        }
        for (const std::string& version : trashed)
            EXPECT_NE(version, c.atName) << back;
        Clear();
    }
}

const Return kReturns[] = {
    {"vfat", Volume::Vfat, Device::AsItComes, false},
    {"vfatOnAnotherDevice", Volume::Vfat, Device::Another, false},
    {"vfatElsewhere", Volume::Vfat, Device::Another, true},
    {"exFAT", Volume::Exfat, Device::AsItComes, false},
    {"exFATOnAnotherDevice", Volume::Exfat, Device::Another, false},
    {"exFATElsewhere", Volume::Exfat, Device::Another, true},
    {"NTFS", Volume::Ntfs, Device::AsItComes, false},
    {"NTFSOnAnotherDevice", Volume::Ntfs, Device::Another, false},
    {"NTFSElsewhere", Volume::Ntfs, Device::Another, true},
    {"ext4", Volume::Ext4, Device::AsItComes, false},
    {"ext4OnAnotherDevice", Volume::Ext4, Device::Another, false},
    {"ext4Elsewhere", Volume::Ext4, Device::Another, true},
    {"btrfs", Volume::Btrfs, Device::AsItComes, false},
    {"btrfsOnAnotherDevice", Volume::Btrfs, Device::Another, false},
    {"btrfsElsewhere", Volume::Btrfs, Device::Another, true},
};

INSTANTIATE_TEST_SUITE_P(Volumes, VolumeComesBack, ::testing::ValuesIn(kReturns),
                         [](const ::testing::TestParamInfo<Return>& info) { return std::string(info.param.name); });

const Return kPulledOut[] = {
    {"vfat", Volume::Vfat, Device::AsItComes, false},
    {"exFAT", Volume::Exfat, Device::AsItComes, false},
    {"NTFS", Volume::Ntfs, Device::AsItComes, false},
};

INSTANTIATE_TEST_SUITE_P(Volumes, StickPulled, ::testing::ValuesIn(kPulledOut),
                         [](const ::testing::TestParamInfo<Return>& info) { return std::string(info.param.name); });

const Return kWorn[] = {{"ext4", Volume::Ext4, Device::AsItComes, false}};

INSTANTIATE_TEST_SUITE_P(Volumes, DiskWorn, ::testing::ValuesIn(kWorn),
                         [](const ::testing::TestParamInfo<Return>& info) { return std::string(info.param.name); });

const Return kAsTheyCome[] = {
    {"vfat", Volume::Vfat, Device::AsItComes, false},   {"exFAT", Volume::Exfat, Device::AsItComes, false},
    {"NTFS", Volume::Ntfs, Device::AsItComes, false},   {"ext4", Volume::Ext4, Device::AsItComes, false},
    {"btrfs", Volume::Btrfs, Device::AsItComes, false},
};

INSTANTIATE_TEST_SUITE_P(Volumes, VolumesNamedAlike, ::testing::ValuesIn(kAsTheyCome),
                         [](const ::testing::TestParamInfo<Return>& info) { return std::string(info.param.name); });

const Return kCovered[] = {
    {"vfatByPlace", Volume::VfatByPlace, Device::AsItComes, false},
    {"tmpfs", Volume::Tmpfs, Device::AsItComes, false},
};

INSTANTIATE_TEST_SUITE_P(Volumes, CoveredVolumeKnownByItsPlace, ::testing::ValuesIn(kCovered),
                         [](const ::testing::TestParamInfo<Return>& info) { return std::string(info.param.name); });

const Return kReturnsByPlace[] = {
    {"vfatByPlace", Volume::VfatByPlace, Device::AsItComes, false},
    {"vfatByPlaceOnAnotherDevice", Volume::VfatByPlace, Device::Another, false},
};

INSTANTIATE_TEST_SUITE_P(Volumes, ReturningVolumeKnownByItsPlace, ::testing::ValuesIn(kReturnsByPlace),
                         [](const ::testing::TestParamInfo<Return>& info) { return std::string(info.param.name); });

// No tmpfs: the device number it had is free only once it is gone, with its files.
const Return kSwappedByPlace[] = {{"vfatByPlace", Volume::VfatByPlace, Device::AsItComes, false}};

INSTANTIATE_TEST_SUITE_P(Volumes, SwappedVolumeKnownByItsPlace, ::testing::ValuesIn(kSwappedByPlace),
                         [](const ::testing::TestParamInfo<Return>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ZelvioLibTests
