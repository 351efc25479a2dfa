// A batch's copies stay the program's until their volume confirmed them: one that a
// process ending abruptly left unconfirmed is taken back at the next start (the version it
// replaced back at its name), one saved since stays; and on a stick that fails at
// writeback, what the failed batch took back stays recorded until that is on the device,
// so that no file of the run stands under a user's name with other bytes than its source
// once the stick is mended, and the next run copies everything again.
#include "EndedProcess.h"
#include "SyncFixture.h"
#include "VolumeContents.h"

#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CUnconfirmedCopies.h"
#include "zelviolib/operations/CStagedFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace ZelvioLibTests {
namespace {

namespace fs = std::filesystem;
using Volume = PrivateMounts::Volume;

// Copies `content` to dest as a sync does: a staged copy put in place (over what is at
// dest, when anything is).
bool CopyTo(CLocalFileSystem& local, const std::string& dest, const std::string& content) {
    const bool replaces = fs::exists(fs::symlink_status(dest));
    CStagedFile copy(&local, Base::String::FromUtf8(dest));
    const HANDLE handle = copy.Create(0);
    DWORD written = 0;
    return handle != INVALID_HANDLE_VALUE &&
           local.WriteFile_(handle, content.data(), static_cast<DWORD>(content.size()), &written) &&
           local.CloseFile(handle) && copy.Commit(0, replaces) == 0;
}

// A volume (an ext4 image) that a process copies onto and ends before or after its
// batch's flush; the next start runs with the volume still mounted, or mounted again
// (as after the PC restarted, or the stick was pulled and plugged in again).
class UnconfirmedCopies : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        fs::create_directories(volume);
        if (!mounts.Image(Volume::Ext4, image, volume)) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount an ext4 image: " << mounts.Told();
            GTEST_SKIP() << "cannot mount an ext4 image: " << mounts.Told();
        }
        folder = volume + "/S";
        fs::create_directories(folder);
    }

    const std::string image = temp.Bytes("disk.img");
    const std::string volume = temp.Bytes("disk");
    const std::string state = temp.Bytes("state");
    std::string folder;
    PrivateMounts mounts;
};

// A batch of copies, the process ended before its flush or after it: what the next start
// finds at each name. Nothing shows that a copy no flush judged reached the disk (a
// volume tells a write-back it failed once, to whichever flush asks first), also where
// the volume stayed mounted: it is taken back (deleted where its times prove it
// unchanged, else to the Trash: this volume's whole seconds prove nothing once it was
// mounted again), and the version it replaced comes out of the Trash, where the replace
// put it, back to its name. The next run copies it again.
TEST_F(UnconfirmedCopies, ACopyNoFlushJudgedIsTakenBackAtTheNextStart) {
    struct Case {
        const char* what;
        bool flushed;      // the batch's flush went through before the end
        bool hadVersion;   // a version of the user's stood at the name before
        bool mountedAgain; // the volume was unmounted and mounted again before the start
        const char* left;  // what the name holds after the next start (null: nothing)
        std::vector<std::string> trashed;
    };
    const Case cases[] = {
        {"a new file, the volume still mounted", false, false, false, nullptr, {"new version"}},
        {"a replacement, the volume still mounted", false, true, false, "old version", {"new version"}},
        {"a new file, the volume mounted again", false, false, true, nullptr, {"new version"}},
        {"a replacement, the volume mounted again", false, true, true, "old version", {"new version"}},
        {"a confirmed replacement, the volume mounted again", true, true, true, "new version", {"old version"}},
    };
    const std::string trash = volume + "/.Trash-" + std::to_string(::geteuid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = folder + "/report.txt";
        if (c.hadVersion)
            Write(dest, "old version");
        const int ended = ExitOfEndedProcess(state, [&] {
            CLocalFileSystem local;
            if (!CopyTo(local, dest, "new version"))
                return 1;
            return c.flushed && !local.FlushWrites(IFileSystem::Unconfirmed::TakenBack) ? 2 : 0;
        });
        ASSERT_EQ(ended, 0);
        if (c.mountedAgain) {
            ASSERT_TRUE(mounts.Unmount(image, volume)) << mounts.Told();
            ASSERT_TRUE(mounts.MountAgain(Volume::Ext4, image, volume, PrivateMounts::Device::AsItComes))
                << mounts.Told();
        }
        CAbandonedSteps::RemoveAbandoned(state);
        EXPECT_EQ(VolumeContents::Names(folder),
                  c.left != nullptr ? std::vector<std::string> {"report.txt"} : std::vector<std::string> {});
        if (c.left != nullptr) {
            EXPECT_EQ(Read(dest), c.left);
        }
        EXPECT_EQ(VolumeContents::Trashed({trash, dataHome.Path() + "/Trash"}), c.trashed);
        EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state))) << "a record was left";
        fs::remove(dest);
        fs::remove_all(trash);
        fs::remove_all(dataHome.Path() + "/Trash");
    }
}

// A stick whose device fails at writeback (an exFAT image on a loop device whose own
// backing runs out of room), written through the FUSE driver a desktop mounts sticks
// with: a sync onto it is told failed, copy by copy, and the copies it took back stay
// recorded while their take-back is not on the device. Once the stick is mended and
// mounted again, the next start (this process, or a later one) leaves no name of the run
// with other bytes than its source, and the next run copies each file again.
class OnAStickFailingAtWriteback : public SyncFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        fs::create_directories(backing);
        fs::create_directories(stick);
        if (!mounts.Tmpfs(backing, "3m") || !mounts.Image(Volume::Exfat, image, stick)) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount an exFAT image on a small tmpfs: " << mounts.Told();
            GTEST_SKIP() << "cannot mount an exFAT image on a small tmpfs: " << mounts.Told();
        }
        right = stick + "/S";
        fs::create_directories(right);
    }

    // Room for the image again, checked and mounted anew from what reached it.
    bool Mend() {
        if (!mounts.Unmount(image, stick) ||
            ::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, "size=128m") != 0)
            return false;
        std::system(("fsck.exfat -y '" + image + "' >/dev/null 2>&1; true").c_str());
        return mounts.MountAgain(Volume::Exfat, image, stick, PrivateMounts::Device::AsItComes);
    }

    // The names below right whose bytes are not those of the same name below left.
    std::vector<std::string> WrongCopies() {
        std::vector<std::string> wrong;
        for (const std::string& name : VolumeContents::Names(right))
            if (Read(right + "/" + name) != Read(left + "/" + name))
                wrong.push_back(name);
        return wrong;
    }

    const std::string backing = temp.Bytes("backing");
    const std::string image = backing + "/stick.img";
    const std::string stick = temp.Bytes("stick");
    const std::string state = temp.Bytes("state");
    PrivateMounts mounts;
};

TEST_P(OnAStickFailingAtWriteback, WhatAFailedSyncTookBackNeverComesBackAsTheUsersFiles) {
    const bool processEnds = GetParam();
    std::mt19937 random(7);
    for (int i = 0; i < 12; ++i) {
        std::string content(512 * 1024, '\0');
        for (char& byte : content)
            byte = static_cast<char>(random());
        MakeFile(left + "/file" + std::to_string(i) + ".bin", content, 1600000000 + i);
    }
    const auto failedRun = [&] {
        lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::UseNewest);
        if (RunSync(lastSync) != SyncResult::SuccessWithFailures)
            return 1;
        // Nothing is told sent that the stick did not take.
        const auto log = lastSync->get_SyncLog();
        return log->get_Sent()->get_Count() == 0 && log->get_SendFailures()->get_Count() == 12 ? 0 : 2;
    };
    // Others' tests in this process may have left copies on volumes now gone.
    const std::size_t leftBefore = CUnconfirmedCopies::Instance().LeftCount();
    if (processEnds) {
        ASSERT_EQ(ExitOfEndedProcess(state, failedRun), 0) << "the run was not told failed copy by copy";
    } else {
        ASSERT_EQ(failedRun(), 0) << "the run was not told failed copy by copy";
        EXPECT_GT(CUnconfirmedCopies::Instance().LeftCount(), leftBefore) << "no take-back was left unconfirmed";
    }
    ASSERT_TRUE(Mend()) << mounts.Told();
    // The next start: the ended process's record, or this process's own copies left.
    CAbandonedSteps::RemoveAbandoned(processEnds ? state : std::string());
    EXPECT_EQ(WrongCopies(), std::vector<std::string> {});
    EXPECT_EQ(CUnconfirmedCopies::Instance().LeftCount(), leftBefore);
    // Everything is copied again, and nothing of the stick's spreads back (the FUSE driver
    // stamps a file renamed while it is open anew: the times are not compared).
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::UseNewest), SyncResult::Success);
    EXPECT_EQ(VolumeContents::Names(right), VolumeContents::Names(left));
    EXPECT_EQ(Contents({right}), Contents({left}));
}

INSTANTIATE_TEST_SUITE_P(Runs, OnAStickFailingAtWriteback, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InAProcessThatEnds") : std::string("InThisProcess");
                         });

} // namespace
} // namespace ZelvioLibTests
