// The volume of a path on this PC: any mount counts (a tmpfs too), and the mount
// table is read again only after a mount came or went. Mounts are made in a child
// with a mount namespace of its own, so nothing outside the test sees them.
#include "platform/VolumeLocator.h"
#include "UtilityTestSupport.h"
#include "testsupport/OwnMountNamespace.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using Platform::CVolumeLocator;
using Platform::VolumePath;

namespace {

bool MustRunEverything() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

#define REQUIRE_ROOT()                                                                                                 \
    do {                                                                                                               \
        if (::geteuid() != 0) {                                                                                        \
            if (MustRunEverything())                                                                                   \
                FAIL() << "needs root to mount a tmpfs in a private mount namespace";                                  \
            GTEST_SKIP() << "needs root to mount a tmpfs in a private mount namespace";                                \
        }                                                                                                              \
    } while (0)

TEST(VolumeLocator, ReadsTheMountTableAgainOnlyAfterAMountChanged) {
    REQUIRE_ROOT();
    UtilityTest::TempFolder temp;
    const std::string point = temp / "mnt";
    ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
    // Each step has its own exit code, so that a failure says which one.
    const int result = UtilityTest::RunInChild([&] {
        if (!TestSupport::EnterOwnMountNamespace())
            return 10;
        VolumePath found;
        if (!CVolumeLocator::LocateLocal(point + "/file", found) || found.root == point)
            return 11;
        const auto reads = CVolumeLocator::get_MountTableReads();
        for (int i = 0; i < 1000; ++i)
            CVolumeLocator::LocateLocal(point + "/file", found);
        if (CVolumeLocator::get_MountTableReads() != reads)
            return 12;
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") != 0)
            return 13;
        if (!CVolumeLocator::LocateLocal(point + "/sub/file", found) || found.root != point ||
            found.below != "sub/file")
            return 14;
        if (CVolumeLocator::get_MountTableReads() != reads + 1)
            return 15;
        ::umount2(point.c_str(), MNT_DETACH);
        if (!CVolumeLocator::LocateLocal(point + "/file", found) || found.root == point)
            return 16;
        return CVolumeLocator::get_MountTableReads() == reads + 2 ? 0 : 17;
    });
    EXPECT_EQ(result, 0);
}

TEST(VolumeLocator, FindsTheVolumeOfLinksFoldersAndPathsToBe) {
    REQUIRE_ROOT();
    UtilityTest::TempFolder temp;
    const std::string point = temp / "mnt";
    ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
    const int result = UtilityTest::RunInChild([&] {
        if (!TestSupport::EnterOwnMountNamespace() || ::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") != 0)
            return 10;
        struct stat volume {};
        ::mkdir((point + "/dir").c_str(), 0755);
        ::stat(point.c_str(), &volume);
        // A link into the tmpfs, from the folder above it.
        if (::symlink((point + "/dir").c_str(), (temp / "link").c_str()) != 0 ||
            ::symlink((point + "/dir").c_str(), (point + "/dir/self").c_str()) != 0)
            return 11;
        struct Case {
            std::string path;
            std::string root;
            std::string below;
        } cases[] = {
            {point, point, ""},
            {point + "/dir/", point, "dir"},
            {point + "/dir/not/yet/made", point, "dir/not/yet/made"},
            {temp / "link/file", point, "dir/file"},
            {point + "/dir/../dir/x", point, "dir/x"},
            // The link itself lies in the tmpfs, wherever it leads.
            {point + "/dir/self", point, "dir/self"},
        };
        int code = 20;
        for (const Case& c : cases) {
            VolumePath found;
            if (!CVolumeLocator::LocateLocal(c.path, found) || found.root != c.root || found.below != c.below ||
                found.device != volume.st_dev)
                return code;
            ++code;
        }
        VolumePath found;
        return CVolumeLocator::LocateLocal("relative", found) ? 30 : 0;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
