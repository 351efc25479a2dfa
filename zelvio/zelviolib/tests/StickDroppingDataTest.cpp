// A batch's copies on a stick that stops taking file data: an ext2 volume on a loop
// device whose image lies on a tmpfs with room for 1 MiB more. What the copies' data
// needs beyond that fails when the kernel writes it back; the volume's own structures
// (names, numbers), written before, are still written, and the volume stays writable:
// its driver tells the failure once, to the first flush that asks, as the kernel's vfat
// and exFAT drivers do. Repaired (room again, e2fsck, mounted anew), the stick holds
// what reached it: a copy whose data did not is a file of zeros under its name, which a
// later run would take for the user's. What tells the truth comes from outside: each
// name left must hold its source's bytes once the stick is repaired.
#include "EndedProcess.h"
#include "InjectedCalls.h"
#include "LocalFixture.h"
#include "SyncLoopbackPeer.h"
#include "VolumeContents.h"

#include "zelviolib/local/CUnflushedVolumes.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CUnconfirmedCopies.h"
#include "zelviolib/operations/CStagedFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

namespace fs = std::filesystem;
using Volume = PrivateMounts::Volume;
using NameList = std::vector<std::string>;

// Where the batch writes: through this PC's own file system, or the peer's server.
enum class Road { ThisPc, ThePeer };

// Copies `content` to dest through fileSystem as a batch does: a staged copy put in place
// at a free name.
bool CopyTo(IFileSystem* fileSystem, const std::string& dest, const std::string& content) {
    CStagedFile copy(fileSystem, Base::String::FromUtf8(dest));
    const HANDLE handle = copy.Create(0);
    DWORD written = 0;
    return handle != INVALID_HANDLE_VALUE &&
           fileSystem->WriteFile_(handle, content.data(), static_cast<DWORD>(content.size()), &written) &&
           fileSystem->CloseFile(handle) && copy.Commit(0, false) == 0;
}

// The bytes of the source of the copy named "f<i>": random, 2 MiB for the first three
// (more than the stick takes), empty for the others.
std::string SourceOf(const std::string& name) {
    const int i = std::stoi(name.substr(1));
    std::mt19937 random(static_cast<unsigned>(i) + 1);
    std::string bytes(i < 3 ? 2 << 20 : 0, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

class StickDroppingData : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        fs::create_directories(backing);
        fs::create_directories(stick);
        if (!mounts.Tmpfs(backing, "128m")) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount a tmpfs";
            GTEST_SKIP() << "cannot mount a tmpfs";
        }
    }

    // A fresh stick with the empty folder S, whose device takes 1 MiB more.
    void MakeStick() {
        ::umount2(stick.c_str(), MNT_DETACH);
        ::unlink(image.c_str());
        ASSERT_EQ(::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, "size=128m"), 0);
        ASSERT_TRUE(mounts.Image(Volume::Ext2, image, stick)) << mounts.Told();
        fs::create_directories(folder);
        // The stick held as many files before: their names and numbers are on the image,
        // and only the copies' data needs what it no longer takes.
        const std::size_t held = CUnflushedVolumes::kMaxPlacedPerVolume + 8;
        for (std::size_t i = 0; i < held; ++i)
            Write(folder + "/held" + std::to_string(i), "");
        ASSERT_TRUE(PrivateMounts::SyncVolume(folder));
        for (std::size_t i = 0; i < held; ++i)
            fs::remove(folder + "/held" + std::to_string(i));
        ASSERT_TRUE(PrivateMounts::SyncVolume(folder));
        struct statvfs backed {};
        ASSERT_EQ(::statvfs(backing.c_str(), &backed), 0);
        const std::size_t used = (backed.f_blocks - backed.f_bfree) * backed.f_frsize;
        const std::string size = "size=" + std::to_string((used + (1 << 20)) >> 10) + "k";
        ASSERT_EQ(::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, size.c_str()), 0) << size;
    }
    // Room for the image again, checked and mounted anew from what reached it.
    bool Repair() {
        return mounts.Unmount(image, stick) &&
               ::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, "size=128m") == 0 &&
               std::system(("e2fsck -fy '" + image + "' >/dev/null 2>&1; true").c_str()) == 0 &&
               mounts.MountAgain(Volume::Ext2, image, stick, PrivateMounts::Device::AsItComes);
    }
    // The names in the stick's folder that do not hold their source's bytes.
    NameList WrongCopies() const {
        NameList wrong;
        for (const std::string& name : VolumeContents::Names(folder))
            if (name.size() < 2 || name[0] != 'f' || VolumeContents::Read(folder + "/" + name) != SourceOf(name))
                wrong.push_back(name);
        return wrong;
    }

    const std::string backing = temp.Bytes("backing");
    const std::string image = backing + "/stick.img";
    const std::string stick = temp.Bytes("stick");
    const std::string folder = stick + "/S";
    const std::string state = temp.Bytes("state");
    PrivateMounts mounts;
};

// A long batch flushes the stick within it once kMaxPlacedPerVolume copies wait, and the
// stick tells that flush it did not take them; the process ends before the batch's own
// flush. The next start, the stick still mounted, flushes it again, which it answers with
// success now: the copies are taken back all the same, and once the stick is repaired no
// name holds other bytes than its source.
TEST_F(StickDroppingData, CopiesAFlushWithinTheirBatchFailedAreTakenBackWhenTheProcessEnds) {
    MakeStick();
    const auto copies = static_cast<int>(CUnflushedVolumes::kMaxPlacedPerVolume);
    ASSERT_EQ(ExitOfEndedProcess(state,
                                 [&] {
                                     CLocalFileSystem local;
                                     for (int i = 0; i < copies; ++i) {
                                         const std::string name = "f" + std::to_string(i);
                                         if (!CopyTo(&local, folder + "/" + name, SourceOf(name)))
                                             return 1;
                                     }
                                     return 0;
                                 }),
              0);
    CAbandonedSteps::RemoveAbandoned(state);
    ASSERT_TRUE(Repair()) << mounts.Told();
    CAbandonedSteps::RemoveAbandoned(state);
    EXPECT_EQ(WrongCopies(), NameList {});
}

// The user saves a file over one of a batch's copies (written elsewhere and renamed over
// it, in the same second) before the batch's flush, which the stick fails: the save
// stays at its name and nothing of it goes to a Trash, while the other copies leave
// theirs; nothing of the batch stays recorded once the stick is repaired. Whichever copy
// is saved over, by either road.
TEST_F(StickDroppingData, AUsersSaveOverACopyBeforeAFailedFlushStaysAtItsName) {
    const std::string save = "the user's save";
    for (const Road road : {Road::ThisPc, Road::ThePeer})
        for (int saved = 0; saved < 3; ++saved) {
            const std::string savedName = "f" + std::to_string(saved);
            SCOPED_TRACE(std::string(road == Road::ThisPc ? "on this PC" : "on the peer") + ", over " + savedName);
            MakeStick();
            const std::size_t recorded = CUnconfirmedCopies::Instance().Count();
            CLocalFileSystem local;
            std::unique_ptr<SyncLoopbackPeer> peer;
            if (road == Road::ThePeer)
                peer = std::make_unique<SyncLoopbackPeer>();
            IFileSystem* there = road == Road::ThisPc ? static_cast<IFileSystem*>(&local) : peer->fileSystem.get();
            for (int i = 0; i < 3; ++i) {
                const std::string name = "f" + std::to_string(i);
                ASSERT_TRUE(CopyTo(there, folder + "/" + name, SourceOf(name)));
            }
            Write(folder + "/.saving", save);
            ASSERT_EQ(::rename((folder + "/.saving").c_str(), (folder + "/" + savedName).c_str()), 0);

            EXPECT_FALSE(there->FlushWrites(IFileSystem::Unconfirmed::TakenBack));
            EXPECT_TRUE(there->TakesBackUnconfirmed());
            EXPECT_EQ(VolumeContents::Names(folder), NameList {savedName});
            EXPECT_EQ(Read(folder + "/" + savedName), save);
            for (const std::string& trashed :
                 VolumeContents::Trashed({stick + "/.Trash-" + std::to_string(::geteuid()), dataHome.Path() + "/Trash"}))
                EXPECT_NE(trashed, save);
            peer.reset();
            ASSERT_TRUE(Repair()) << mounts.Told();
            CAbandonedSteps::RemoveAbandoned();
            EXPECT_EQ(CUnconfirmedCopies::Instance().Count(), recorded) << "a copy of the batch stays recorded";
        }
}

} // namespace
} // namespace ZelvioLibTests

namespace ZelvioLibTests {
namespace {

// A process copies onto the stick and ends after the stick's failure was told to a flush
// but before the process recorded what that flush found: its batch's flush told it, or
// another program's sync. The next start, the stick still mounted, must not keep a copy
// the stick did not take as the user's: once the stick is repaired, no name holds other
// bytes than its source.
TEST_F(StickDroppingData, ACopyWhoseFailureAFlushWasToldIsNotKeptAtTheNextStart) {
    struct Case {
        const char* what;
        bool flushes;    // the process flushes its batch, and ends at its first record of the outcome
        bool othersSync; // another program syncs the stick once the process ended
    };
    const Case cases[] = {
        {"its batch's flush failed and the process ended at once", true, false},
        {"another program's sync met the failure", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeStick();
        ASSERT_EQ(ExitOfEndedProcess(state,
                                     [&] {
                                         CLocalFileSystem local;
                                         for (int i = 0; i < 3; ++i) {
                                             const std::string name = "f" + std::to_string(i);
                                             if (!CopyTo(&local, folder + "/" + name, SourceOf(name)))
                                                 return 1;
                                         }
                                         if (!c.flushes)
                                             return 0;
                                         InjectedCalls::WriteGuard ends([](int fd) {
                                             if (InjectedCalls::PathOf(fd).find(".record") != std::string::npos)
                                                 ::_exit(0);
                                             return 0;
                                         });
                                         local.FlushWrites(IFileSystem::Unconfirmed::TakenBack);
                                         return 2;
                                     }),
                  0);
        if (c.othersSync) {
            const int volume = ::open(stick.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(volume, 0);
            EXPECT_NE(::syncfs(volume), 0) << "the stick took every copy";
            ::close(volume);
        }
        CAbandonedSteps::RemoveAbandoned(state);
        ASSERT_TRUE(Repair()) << mounts.Told();
        CAbandonedSteps::RemoveAbandoned(state);
        EXPECT_EQ(WrongCopies(), NameList {});
    }
}

// A batch goes on copying onto a volume that failed a write: no copy of it could be told
// done, and none takes a name there any more, each told failed at once; the record holds
// nothing more of them, however many the batch still tries.
TEST_F(StickDroppingData, CopiesOnAVolumeThatFailedAWriteAreRefusedAndNotRecorded) {
    MakeStick();
    CLocalFileSystem local;
    {
        InjectedCalls::WriteGuard failing([&](int fd) {
            return InjectedCalls::PathOf(fd).rfind(folder + "/", 0) == 0 ? EIO : 0;
        });
        ASSERT_FALSE(CopyTo(&local, folder + "/failed", "bytes"));
    }
    const std::size_t recorded = CUnconfirmedCopies::Instance().Count();
    for (std::size_t i = 0; i < 2 * CUnflushedVolumes::kMaxPlacedPerVolume; ++i)
        ASSERT_FALSE(CopyTo(&local, folder + "/f" + std::to_string(i + 100), ""));
    EXPECT_EQ(CUnconfirmedCopies::Instance().Count(), recorded);
    EXPECT_FALSE(local.FlushWrites(IFileSystem::Unconfirmed::TakenBack));
    EXPECT_EQ(VolumeContents::Names(folder), NameList {});
}

} // namespace
} // namespace ZelvioLibTests
