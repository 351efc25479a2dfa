// A write is told done only once it is on its device: on a disk that fails when the
// kernel writes it back (its image on a volume that is full, as a stick pulled out just
// after the copy fails), a peer's file under its final name is told failed and nothing of
// it stays under that name, and a batch's flush reports the failure. A finish that cannot
// be recorded is no finish either.
#include "EndedProcess.h"
#include "FileOperationFixture.h"
#include "InjectedCalls.h"
#include "PrivateMounts.h"
#include "TempFolder.h"
#include "VolumeContents.h"

#include "platform/LastError.h"
#include "platform/Platform.h"
#include "platform/Util.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/operations/CMoveFileOperation.h"
#include "zelviolib/remote/CPeerFileSession.h"
#include "zelviolib/sync/CSyncLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ZelvioLibTests {
namespace {

using namespace ZelvioLib;
namespace fs = std::filesystem;
using Volume = PrivateMounts::Volume;
using VolumeContents::Names;

constexpr DWORD kMiB = 1024 * 1024;

// Runs body in a child process with the state folder given, ended as a killed process
// ends; true when body held.
bool InChild(const std::string& state, const std::function<bool()>& body) {
    return ExitOfEndedProcess(state, [&] { return body() ? 0 : 1; }) == 0;
}

// Writes `mebibytes` MiB through the handle; false when a write failed.
bool WriteMebibytes(CLocalFileSystem& local, HANDLE handle, int mebibytes) {
    const std::string block(kMiB, 'x');
    for (int i = 0; i < mebibytes; ++i) {
        DWORD written = 0;
        if (!local.WriteFile_(handle, block.data(), kMiB, &written))
            return false;
    }
    return true;
}

// An ext4 volume on a loop device whose image lies on a 24 MiB tmpfs: what fits in the
// page cache is taken, and the kernel's writeback of more fails (EIO), as a stick's does
// once it is pulled out. Writable again after Recover, as the stick plugged back in is.
class OnADiskFailingAtWriteback : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        fs::create_directories(backing);
        fs::create_directories(volume);
        if (!mounts.Tmpfs(backing, "24m") || !mounts.Image(Volume::Ext4, image, volume)) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount an ext4 image on a small tmpfs: " << mounts.Told();
            GTEST_SKIP() << "cannot mount an ext4 image on a small tmpfs: " << mounts.Told();
        }
        fs::create_directories(folder);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    // Room for the image again, and the volume mounted anew from what reached it.
    bool Recover() {
        ::umount2(volume.c_str(), MNT_DETACH);
        return ::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, "size=128m") == 0 &&
               std::system(("e2fsck -fy '" + image + "' >/dev/null 2>&1; true").c_str()) == 0 &&
               mounts.MountAgain(Volume::Ext4, image, volume, PrivateMounts::Device::AsItComes);
    }

    TempFolder temp;
    const std::string backing = temp.Bytes("backing");
    const std::string image = backing + "/disk.img";
    const std::string volume = temp.Bytes("disk");
    const std::string folder = volume + "/S";
    const std::string state = temp.Bytes("state");
    const std::string data = temp.Bytes("data");
    PrivateMounts mounts;
};

// The other PC puts 40 MiB under the final name S/big.bin: the close is answered with
// the disk's error, not success, and neither then nor after the next start (the disk
// back) is anything of it left under the user's name.
TEST_F(OnADiskFailingAtWriteback, APeersFileIsToldFailedAndLeavesNothingUnderItsName) {
    const std::string path = folder + "/big.bin";
    EXPECT_TRUE(InChild(state, [&] {
        CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
        const HANDLE handle =
            session.CreateFile(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
        if (handle == INVALID_HANDLE_VALUE ||
            !session.Run([&](CLocalFileSystem& local) { return WriteMebibytes(local, handle, 40); }))
            return false;
        return !session.CloseFile(handle) && session.get_LastError() != ERROR_SUCCESS;
    })) << "the close was not told failed";
    ASSERT_TRUE(Recover()) << mounts.Told();
    CAbandonedSteps::RemoveAbandoned(state);
    EXPECT_FALSE(fs::exists(path));
}

// A batch writes files under their names, each close going through; the flush that comes
// before the batch is told done goes through only where what it wrote is on the disk: a
// flush that succeeds leaves the files whole once the disk is back, one that fails says
// why. A second flush has nothing left to report.
TEST_F(OnADiskFailingAtWriteback, ABatchsFlushSucceedsOnlyWhereTheDiskTookIt) {
    std::vector<std::pair<std::string, int>> told;
    for (const int mebibytes : {1, 40}) {
        SCOPED_TRACE(mebibytes);
        CLocalFileSystem local;
        const std::string path = folder + "/batch-" + std::to_string(mebibytes) + ".bin";
        const HANDLE handle = local.CreateFile_(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(WriteMebibytes(local, handle, mebibytes));
        ASSERT_TRUE(local.CloseFile(handle));
        const bool flushed = local.FlushWrites(IFileSystem::Unconfirmed::TakenBack);
        EXPECT_TRUE(flushed || local.GetLastError() != ERROR_SUCCESS);
        if (mebibytes == 1) {
            EXPECT_TRUE(flushed);
        }
        if (flushed)
            told.emplace_back(path, mebibytes);
        EXPECT_TRUE(local.FlushWrites(IFileSystem::Unconfirmed::TakenBack));
    }
    ASSERT_TRUE(Recover()) << mounts.Told();
    for (const auto& [path, mebibytes] : told) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VolumeContents::Read(path), std::string(static_cast<std::size_t>(mebibytes) * kMiB, 'x'));
    }
}

// A move to a disk that does not take its copy keeps its source, also when the user tries
// again: a flush after the failed one has nothing of the copy left to confirm, and trying
// again copies again (over the copy the disk did not take), which the disk fails too.
TEST_F(OnADiskFailingAtWriteback, AMoveWhoseCopyTheDiskDidNotTakeKeepsItsSource) {
    const std::string from = temp.Bytes("from");
    fs::create_directories(from);
    const std::string content(40 * kMiB, 'm');
    { std::ofstream(from + "/big.bin", std::ios::binary) << content; }
    // The prompts name the computers.
    ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
    CLocalFileSystem local;
    const auto move = Base::MakeSmart<CMoveFileOperation>(
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(from), &local),
        local.GetFileInfo(Base::String::FromUtf8(from + "/big.bin")),
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(folder), &local), u"big.bin");
    ScriptedHandler handler;
    handler.actions = {ErrorActionRetry, ErrorActionSkip};
    handler.answers = {Yes};
    EXPECT_EQ(move->Execute(nullptr, nullptr, &handler), Skipped);
    EXPECT_EQ(handler.prompts.size(), 2u) << "the second flush was not asked after a second copy";
    EXPECT_EQ(VolumeContents::Read(from + "/big.bin"), content);
    Platform::CPlatform::UninitializePlatform();
}

// The close's record that the file is complete does not fit (a full state folder): the
// peer is told so, and no file is left under the name for a later start to take from it
// as one it never saw finished.
TEST(DurableWrites, AFinishThatCannotBeRecordedIsToldFailed) {
    TempFolder temp;
    const std::string state = temp.Bytes("state");
    const std::string path = temp.Bytes("delivered.bin");
    EXPECT_TRUE(InChild(state, [&] {
        CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
        const HANDLE handle =
            session.CreateFile(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
        if (handle == INVALID_HANDLE_VALUE ||
            !session.Run([&](CLocalFileSystem& local) { return WriteMebibytes(local, handle, 1); }))
            return false;
        InjectedCalls::WriteGuard full([](int fd) {
            return InjectedCalls::PathOf(fd).find(".record") != std::string::npos ? ENOSPC : 0;
        });
        return !session.CloseFile(handle) && session.get_LastError() == ERROR_DISK_FULL;
    })) << "the close was not told the state folder is full";
    CAbandonedSteps::RemoveAbandoned(state);
    EXPECT_FALSE(fs::exists(path));
}

// The copies a flush could not confirm turn into failures of their direction, each with
// the error at its destination, their bytes out of the total; those settled before stay.
TEST(DurableWrites, ASyncLogTurnsTheCopiesOfAFailedFlushIntoFailures) {
    auto log = Base::MakeSmart<CSyncLog>([] { return std::int64_t {0}; });
    const FILETIME time{1, 2};
    log->AddCopy(1, u"/a/settled", u"/b/settled", 10, time);
    log->AddCopy(0, u"/b/in", u"/a/in", 5, time);
    EXPECT_TRUE(log->SettleWrites(1, 0).empty());
    log->AddCopy(1, u"/a/lost", u"/b/lost", 20, time);
    const auto sent = log->SettleWrites(1, ERROR_IO_DEVICE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destPath, u"/b/lost");
    EXPECT_EQ(sent[0].bytes, 20u);
    const auto received = log->SettleWrites(0, ERROR_IO_DEVICE);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].destPath, u"/a/in");
    EXPECT_EQ(log->get_Sent()->get_Count(), 1);
    EXPECT_EQ(log->get_SentBytes(), 10u);
    EXPECT_EQ(log->get_ReceivedBytes(), 0u);
    ASSERT_EQ(log->get_SendFailures()->get_Count(), 1);
    ASSERT_EQ(log->get_ReceiveFailures()->get_Count(), 1);
    const std::string why = " (" + Platform::CUtil::GetErrorMessage(ERROR_IO_DEVICE).ToUtf8() + ")";
    EXPECT_EQ(log->get_SendFailures()->get_Item(0).ToUtf8(), "/a/lost\n  to /b/lost" + why + "\n");
    EXPECT_EQ(log->get_ReceiveFailures()->get_Item(0).ToUtf8(), "/a/in" + why + "\n  from /b/in\n");
}

} // namespace
} // namespace ZelvioLibTests
