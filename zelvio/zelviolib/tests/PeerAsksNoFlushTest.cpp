// A peer of an earlier version never asks for a flush ("CloseFile" without the flag that
// says it will): its writes are told done at their close, as they always were. Its last
// close on a stick puts what it wrote there on the device and lets the stick go, so that
// the user can take it out (an unmount that waits for nothing to be open, as an eject
// does), and a close whose stick did not take what was written is told failed. A peer of
// this version asks for a flush at the end of its batch: the stick is held for it until
// then, and free after it.
#include "PrivateMounts.h"
#include "RemoteFixture.h"

#include "zelviolib/model/CStagingNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

namespace fs = std::filesystem;
using Volume = PrivateMounts::Volume;

constexpr DWORD kMiB = 1 << 20;

class APeerThatAsksNoFlush : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
    }
    // Mounts a stick of `kind` at `at`; what stood in the way, or "".
    static std::string Mount(PrivateMounts& mounts, Volume kind, const std::string& image, const std::string& at) {
        fs::create_directories(at);
        return mounts.Image(kind, image, at)
                   ? std::string()
                   : std::string("cannot mount a ") + PrivateMounts::Name(kind) + " image: " + mounts.Told();
    }
    // The next peer links in: a server with a session of its own, and a client.
    void NextPeer() {
        server->Stop();
        server = Base::MakeSmart<CRemoteFileSystemServer>(host);
        ASSERT_EQ(server->Start(), 1);
        remote = Base::MakeSmart<CRemoteFileSystem>(client);
    }
    // The peer's staged copy in folder, opened for writing as a copy is.
    HANDLE CreateCopy(const std::string& folder, Base::String& path) {
        path = CStagingNames::NewPath(Base::String::FromUtf8(folder), CStagingNames::Kind::Part);
        return remote->CreateFile_(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    }
    // The close as an earlier version's client sends it: the handle alone. Its answer's
    // result, as that client reads it.
    Bytes CloseAsAnEarlierPeer(HANDLE handle) {
        return Raw(u"CloseFile", Oracle("close_request " + Number(handle))).substr(0, 4);
    }
};

// On each kind of stick, the earlier peer's last close lets the stick be unmounted and its
// file is there when the stick comes back; this version's peer keeps it busy until its
// flush.
TEST_F(APeerThatAsksNoFlush, ItsLastCloseLetsTheStickGoWhereThisVersionsPeerHoldsItUntilItsFlush) {
    for (const Volume kind : {Volume::Vfat, Volume::Exfat, Volume::Ext4})
        for (const bool asksFlush : {false, true}) {
            SCOPED_TRACE(std::string(PrivateMounts::Name(kind)) + (asksFlush ? ", this version" : ", earlier"));
            NextPeer();
            PrivateMounts mounts;
            const std::string name = std::string(PrivateMounts::Name(kind)) + (asksFlush ? "-asks" : "-earlier");
            const std::string image = temp.Bytes(name + ".img"), at = temp.Bytes(name);
            if (const std::string why = Mount(mounts, kind, image, at); !why.empty()) {
                if (PrivateMounts::Required())
                    FAIL() << why;
                GTEST_SKIP() << why;
            }
            Base::String part;
            const HANDLE handle = CreateCopy(at, part);
            ASSERT_NE(handle, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            ASSERT_TRUE(remote->WriteFile_(handle, "contents", 8, &written));
            if (asksFlush)
                EXPECT_TRUE(remote->CloseFile(handle));
            else
                EXPECT_EQ(CloseAsAnEarlierPeer(handle), Oracle("close_reply 1"));
            ASSERT_TRUE(remote->RenameFile(part.c_str(), Base::String::FromUtf8(at + "/report.txt").c_str()));
            if (asksFlush) {
                EXPECT_NE(::umount2(at.c_str(), 0), 0) << "the stick was let go before the flush";
                EXPECT_TRUE(remote->FlushWrites(IFileSystem::Unconfirmed::TakenBack));
            }
            ASSERT_TRUE(mounts.Unmount(image, at)) << mounts.Told();
            ASSERT_TRUE(mounts.MountAgain(kind, image, at, PrivateMounts::Device::AsItComes)) << mounts.Told();
            EXPECT_EQ(Read(at + "/report.txt"), "contents");
        }
}

// The earlier peer writes a copy larger than the stick's device can still take (an ext4
// image on a full tmpfs, as a stick pulled out): its close is told failed, not done.
TEST_F(APeerThatAsksNoFlush, ItsCloseIsToldFailedWhenTheStickDidNotTakeTheFile) {
    const std::string backing = temp.Bytes("backing"), at = temp.Bytes("stick");
    fs::create_directories(backing);
    PrivateMounts mounts;
    if (!mounts.Tmpfs(backing, "24m")) {
        if (PrivateMounts::Required())
            FAIL() << "cannot mount a tmpfs";
        GTEST_SKIP() << "cannot mount a tmpfs";
    }
    if (const std::string why = Mount(mounts, Volume::Ext4, backing + "/stick.img", at); !why.empty()) {
        if (PrivateMounts::Required())
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    Base::String part;
    const HANDLE handle = CreateCopy(at, part);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const std::string block(kMiB, 'x');
    for (int i = 0; i < 40; ++i) {
        DWORD written = 0;
        ASSERT_TRUE(remote->WriteFile_(handle, block.data(), kMiB, &written)) << i;
    }
    EXPECT_EQ(CloseAsAnEarlierPeer(handle), Oracle("close_reply 0"));
}

} // namespace
} // namespace ZelvioLibTests
