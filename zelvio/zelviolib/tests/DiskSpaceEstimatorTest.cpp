#include "FakeFileSystem.h"

#include "zelviolib/CDiskSpaceEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ZelvioLibTests {
namespace {

constexpr std::uint64_t GB = 1024ull * 1024 * 1024;

// A PC with named mount points and the free bytes of each.
class VolumesFileSystem : public FakeFileSystem {
public:
    VolumesFileSystem(const char16_t* computer, std::map<std::u16string, std::uint64_t> freeBytes)
        : computer(computer), freeBytes(std::move(freeBytes)) {}

    Base::SmartPtr<DriveList> GetDrives() override {
        ++driveReads;
        if (!drivesReadable)
            return nullptr;
        auto drives = Base::MakeSmart<DriveList>();
        for (const auto& [root, bytes] : freeBytes)
            drives->Add(Base::MakeSmart<CDriveInfo>(root.c_str(), DRIVE_FIXED));
        return drives;
    }
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* root) override {
        queried.emplace_back(root);
        auto found = freeBytes.find(root);
        if (found == freeBytes.end() || unreadable.count(root) != 0)
            return nullptr;
        return Base::MakeSmart<Platform::CVolumeInformation>(root, found->second, 1000 * GB);
    }
    Base::String ExpandEnvironmentVariables(const char16_t* text) override {
        return Base::String(text) == u"%COMPUTERNAME%" ? computer : Base::String(text);
    }

    Base::String computer;
    std::map<std::u16string, std::uint64_t> freeBytes;
    std::set<std::u16string> unreadable;
    std::vector<std::u16string> queried;
    bool drivesReadable = true;
    int driveReads = 0;
};

class DiskSpace : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("LC_ALL", "C", 1); }

    void Add(std::uint64_t bytes, const char16_t* path, IFileSystem* fileSystem) {
        auto folder = Base::MakeSmart<CFolder>(path, fileSystem);
        estimator->AddBytes(bytes, folder);
    }
    static std::string Message(const std::string& sections) {
        return "There is not enough disk space available:\n" + sections +
               "\nFree up the space on the drives above, and try the operation again.";
    }

    Base::SmartPtr<CDiskSpaceEstimator> estimator = Base::MakeSmart<CDiskSpaceEstimator>();
    Base::SmartPtr<VolumesFileSystem> peer = Base::MakeSmart<VolumesFileSystem>(
        u"PEER", std::map<std::u16string, std::uint64_t>{{u"/", 100 * GB}, {u"/mnt/data", 5 * GB / 2}});
};

TEST_F(DiskSpace, SumsByVolumeAndShowsTheShortfall) {
    Add(3 * GB, u"/mnt/data/photos", peer);
    Add(1 * GB, u"/mnt/data", peer);
    Add(5 * GB, u"/mnt/database/x", peer); // a longer name, not inside /mnt/data: on "/"
    peer->queried.clear(); // (the volumes the destinations land on were asked)
    Base::String message = u"unchanged";
    EXPECT_EQ(estimator->CheckFreeSpace(message), 0);
    EXPECT_EQ(message.ToUtf8(), Message("\nPEER:\n    Drive /mnt/data (1.50 GB needed)\r\n"));
    std::sort(peer->queried.begin(), peer->queried.end());
    EXPECT_EQ(peer->queried, (std::vector<std::u16string>{u"/", u"/mnt/data"}));
    EXPECT_EQ(peer->driveReads, 1) << "the drives are read once per file system";
}

TEST_F(DiskSpace, RoomEverywhereLeavesTheMessage) {
    Add(2 * GB, u"/mnt/data/a", peer);
    Add(0, u"/mnt/data/b", peer);
    Add(10 * GB, u"relative/path", peer);
    Add(10 * GB, u"", peer);
    estimator->AddBytes(10 * GB, nullptr);
    peer->queried.clear();
    Base::String message;
    EXPECT_EQ(estimator->CheckFreeSpace(message), 1);
    EXPECT_TRUE(message.IsNullOrEmpty());
    EXPECT_EQ(peer->queried, (std::vector<std::u16string>{u"/mnt/data"}));
}

TEST_F(DiskSpace, TwoShortComputersGiveTwoSections) {
    auto local = Base::MakeSmart<VolumesFileSystem>(
        u"HERE", std::map<std::u16string, std::uint64_t>{{u"/", 1 * GB}, {u"/media/usb", 0}, {u"/srv/b", 0}});
    Add(3 * GB, u"/mnt/data/x", peer);
    Add(2 * GB, u"/home/me/Documents", local);
    Add(1024, u"/srv/b/y", local);
    Add(2048, u"/media/usb/z", local);
    Base::String message;
    EXPECT_EQ(estimator->CheckFreeSpace(message), 0);
    EXPECT_EQ(message.ToUtf8(), Message("\nPEER:\n    Drive /mnt/data (512 MB needed)\r\n"
                                        "\nHERE:\n"
                                        "    Drive / (1.00 GB needed)\r\n"
                                        "    Drive /media/usb (2.00 KB needed)\r\n"
                                        "    Drive /srv/b (1.00 KB needed)\r\n"));
}

TEST_F(DiskSpace, UnknownSpaceCountsAsRoom) {
    peer->unreadable.insert(u"/mnt/data");
    Add(30 * GB, u"/mnt/data/x", peer);
    auto blind = Base::MakeSmart<VolumesFileSystem>(u"BLIND", std::map<std::u16string, std::uint64_t>{{u"/", 0}});
    blind->drivesReadable = false;
    Add(30 * GB, u"/x", blind);
    Base::String message;
    EXPECT_EQ(estimator->CheckFreeSpace(message), 1);
    EXPECT_TRUE(blind->queried.empty());
}

} // namespace
} // namespace ZelvioLibTests
