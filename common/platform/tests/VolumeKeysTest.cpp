// What names a volume again once it comes back: the UUID blkid reads from its file
// system (asked of blkid itself as the oracle), wherever and however often it is
// mounted; a tmpfs by its mount point. Mounts are made in a child with a mount
// namespace of its own, so nothing outside the test sees them.
#include "platform/VolumeKeys.h"
#include "UtilityTestSupport.h"
#include "testsupport/OwnMountNamespace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using Platform::CVolumeKeys;
using Platform::MountedVolume;

namespace {

bool MustRunEverything() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Mounts the ext4 image at point through a loop device that goes with the mount.
bool MountImage(const std::string& image, const std::string& point) {
    return std::system(("loop=$(losetup -f --show '" + image + "') && { mount \"$loop\" '" + point +
                        "'; made=$?; losetup -d \"$loop\"; [ $made = 0 ]; } >/dev/null 2>&1")
                           .c_str()) == 0;
}

TEST(VolumeKeys, AVolumeIsKnownByItsFileSystemsUuidWhereverItIsMounted) {
    if (::geteuid() != 0) {
        if (MustRunEverything())
            FAIL() << "needs root to mount an image in a private mount namespace";
        GTEST_SKIP() << "needs root to mount an image in a private mount namespace";
    }
    UtilityTest::TempFolder temp;
    const std::string image = temp / "disk.img", first = temp / "first", second = temp / "second";
    const std::string bound = temp / "bound";
    ASSERT_EQ(std::system(("truncate -s 16M '" + image + "' && mkfs.ext4 -q -F '" + image + "'").c_str()), 0);
    const std::string uuid = Output("blkid -p -o value -s UUID '" + image + "'");
    ASSERT_FALSE(uuid.empty());
    for (const std::string& folder : {first, second, bound})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Each step has its own exit code, so that a failure says which one.
    const int result = UtilityTest::RunInChild([&] {
        if (!TestSupport::EnterOwnMountNamespace() || !MountImage(image, first) ||
            ::mkdir((first + "/sub").c_str(), 0755) != 0)
            return 10;
        MountedVolume volume;
        if (!CVolumeKeys::Of(AT_FDCWD, (first + "/sub").c_str(), volume) || volume.key != "uuid:" + uuid ||
            volume.mountPoint != first || volume.root != "/" || !volume.keepsNumbers || volume.mount.empty())
            return 11;
        const std::string firstMount = volume.mount;
        // A bind mount of a folder of it is the same volume, listed after the whole.
        if (::mount((first + "/sub").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return 12;
        auto mounts = CVolumeKeys::Mounts(volume.key);
        if (mounts.size() != 2 || mounts[0].mountPoint != first || mounts[1].mountPoint != bound ||
            mounts[1].root != "/sub")
            return 13;
        // Away, then back elsewhere: the same key, another mount.
        ::umount2(bound.c_str(), 0);
        ::umount2(first.c_str(), 0);
        if (!CVolumeKeys::Mounts(volume.key).empty())
            return 14;
        if (!MountImage(image, second))
            return 15;
        mounts = CVolumeKeys::Mounts(volume.key);
        if (mounts.size() != 1 || mounts[0].mountPoint != second || mounts[0].mount.empty() ||
            mounts[0].mount == firstMount)
            return 16;
        // A tmpfs has no name of its own: it is known by its place.
        if (::mount("tmpfs", first.c_str(), "tmpfs", 0, "size=1m") != 0 ||
            !CVolumeKeys::Of(AT_FDCWD, first.c_str(), volume) || volume.key != "mount:" + first ||
            CVolumeKeys::NamesFileSystem(volume.key) || CVolumeKeys::Mounts(volume.key).size() != 1)
            return 17;
        return CVolumeKeys::Shown("uuid:" + uuid) == "UUID " + uuid ? 0 : 18;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
