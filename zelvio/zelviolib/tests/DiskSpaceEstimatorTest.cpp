/*
 * Checks how CDiskSpaceEstimator adds up the bytes bound for each volume and words the shortfall.
 * A fake file system hands out a fixed table of mount points with their free bytes, and records
 * which paths are asked about. A test adds destinations with AddBytes, then calls CheckFreeSpace,
 * which does the asking and returns 1 when there is room and 0 when there is not, with the message
 * filled in. The recorded questions matter as much as the result, since they show which
 * destinations were counted and on which volume.
 */
#include "ExpectThrow.h"
#include "FakeFileSystem.h"

#include "zelviolib/operations/CDiskSpaceEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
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
        // A mount named in notDrives keeps its entry in freeBytes, so it can be found only by
        // asking about its own path, not through this list.
        for (const auto& [root, bytes] : freeBytes)
            if (notDrives.count(root) == 0)
                drives->Add(Base::MakeSmart<CDriveInfo>(root.c_str(), DRIVE_FIXED));
        return drives;
    }
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* root) override {
        {
            // Only the record of questions needs the lock: the tables read below must not be
            // changed while a check is running.
            std::lock_guard<std::mutex> hold(lock);
            queried.emplace_back(root);
        }
        if (lost.count(root) != 0)
            Base::Throw<Base::IOException>(u"the peer is gone");
        // The match is exact, so /mnt/data/photos gets null although /mnt/data is in the table;
        // the volume of such a folder has to come from the drive list.
        auto found = freeBytes.find(root);
        if (found == freeBytes.end() || unreadable.count(root) != 0)
            return nullptr;
        return Base::MakeSmart<Platform::CVolumeInformation>(root, found->second, 1000 * GB);
    }
    // The name given here is the heading of this computer's section in the expected messages.
    Base::String ExpandEnvironmentVariables(const char16_t* text) override {
        return Base::String(text) == u"%COMPUTERNAME%" ? computer : Base::String(text);
    }

    Base::String computer;
    std::map<std::u16string, std::uint64_t> freeBytes;
    std::set<std::u16string> unreadable;
    std::set<std::u16string> lost; // asking these throws, as a lost peer does
    std::set<std::u16string> notDrives; // volumes the drive list leaves out (a tmpfs mount)
    std::mutex lock; // the volumes may be asked from several threads
    std::vector<std::u16string> queried;
    bool drivesReadable = true;
    int driveReads = 0;
};

class DiskSpace : public ::testing::Test {
protected:
    // The messages are compared as text, with a point in amounts such as 1.50, so the locale is
    // fixed before each test.
    void SetUp() override { ::setenv("LC_ALL", "C", 1); }

    void Add(std::uint64_t bytes, const char16_t* path, IFileSystem* fileSystem) {
        auto folder = Base::MakeSmart<CFolder>(path, fileSystem);
        estimator->AddBytes(bytes, folder);
    }
    // Each section brings its own leading newline and its \r\n line ends; the frame around them
    // uses a plain \n.
    static std::string Message(const std::string& sections) {
        return "There is not enough disk space available:\n" + sections +
               "\nFree up space on the volumes above, and try the operation again.";
    }

    Base::SmartPtr<CDiskSpaceEstimator> estimator = Base::MakeSmart<CDiskSpaceEstimator>();
    Base::SmartPtr<VolumesFileSystem> peer = Base::MakeSmart<VolumesFileSystem>(
        u"PEER", std::map<std::u16string, std::uint64_t>{{u"/", 100 * GB}, {u"/mnt/data", 5 * GB / 2}});
};

TEST_F(DiskSpace, SumsByVolumeAndShowsTheShortfall) {
    Add(3 * GB, u"/mnt/data/photos", peer);
    Add(1 * GB, u"/mnt/data", peer);
    Add(5 * GB, u"/mnt/database/x", peer); // a longer name, not inside /mnt/data: on "/"
    // Starting from a text that is not empty shows that a shortfall replaces the message rather
    // than adding to it.
    Base::String message = u"unchanged";
    EXPECT_EQ(estimator->CheckFreeSpace(message), 0);
    // 3 GiB and 1 GiB make 4 GiB against 2.5 GiB free, so 1.50 GiB is missing. The 5 GiB on "/"
    // fit in its 100 GiB, and that volume is not listed.
    EXPECT_EQ(message.ToUtf8(), Message("\nPEER:\n    /mnt/data (1.50 GiB more needed)\r\n"));
    // The volume of each destination, then the free space of each volume counted.
    std::sort(peer->queried.begin(), peer->queried.end());
    EXPECT_EQ(peer->queried, (std::vector<std::u16string>{u"/", u"/mnt/data", u"/mnt/data", u"/mnt/data/photos",
                                                         u"/mnt/database/x"}));
    EXPECT_EQ(peer->driveReads, 1) << "the drives are read once per file system";
}

TEST_F(DiskSpace, RoomEverywhereLeavesTheMessage) {
    Add(2 * GB, u"/mnt/data/a", peer);
    Add(0, u"/mnt/data/b", peer);
    // Neither this path, nor the empty one, nor the null folder below names a volume. Counted on
    // "/", their bytes would still fit, so only the list of questions can show that they were left
    // out.
    Add(10 * GB, u"relative/path", peer);
    Add(10 * GB, u"", peer);
    estimator->AddBytes(10 * GB, nullptr);
    peer->queried.clear();
    Base::String message;
    EXPECT_EQ(estimator->CheckFreeSpace(message), 1);
    EXPECT_TRUE(message.IsNullOrEmpty());
    // The volume of the one destination that counts, then that volume's free space.
    EXPECT_EQ(peer->queried, (std::vector<std::u16string>{u"/mnt/data/a", u"/mnt/data"}));
}

TEST_F(DiskSpace, TwoShortComputersGiveTwoSections) {
    auto local = Base::MakeSmart<VolumesFileSystem>(
        u"HERE", std::map<std::u16string, std::uint64_t>{{u"/", 1 * GB}, {u"/media/usb", 0}, {u"/srv/b", 0}});
    Add(3 * GB, u"/mnt/data/x", peer);
    Add(2 * GB, u"/home/me/Documents", local);
    // Added before /media/usb but expected after it: volumes are listed in path order, while
    // computers keep the order they were added in, PEER before HERE.
    Add(1024, u"/srv/b/y", local);
    Add(2048, u"/media/usb/z", local);
    Base::String message;
    EXPECT_EQ(estimator->CheckFreeSpace(message), 0);
    EXPECT_EQ(message.ToUtf8(), Message("\nPEER:\n    /mnt/data (512 MiB more needed)\r\n"
                                        "\nHERE:\n"
                                        "    / (1.00 GiB more needed)\r\n"
                                        "    /media/usb (2.00 KiB more needed)\r\n"
                                        "    /srv/b (1.00 KiB more needed)\r\n"));
}

TEST_F(DiskSpace, UnknownSpaceCountsAsRoom) {
    peer->unreadable.insert(u"/mnt/data");
    // Counted against the 2.5 GiB in the table this would be short; the null answer for the volume
    // turns it into room.
    Add(30 * GB, u"/mnt/data/x", peer);
    auto blind = Base::MakeSmart<VolumesFileSystem>(u"BLIND", std::map<std::u16string, std::uint64_t>{{u"/", 0}});
    blind->drivesReadable = false;
    Add(30 * GB, u"/x", blind);
    Base::String message;
    EXPECT_EQ(estimator->CheckFreeSpace(message), 1);
    // With no drive list, not even the destination's own path is asked about, and the 0 bytes free
    // on "/" never come into play.
    EXPECT_TRUE(blind->queried.empty());
}

// Hundreds of destinations on a peer: their volumes are asked several at once, with
// the same sums, message and questions as one at a time; a volume that is a mount of
// its own is named by the first destination counted on it either way.
TEST_F(DiskSpace, VolumesAskedSeveralAtOnceCountAsOneAtATime) {
    std::map<std::u16string, std::uint64_t> volumes {{u"/", 100 * GB}, {u"/mnt/data", 5 * GB / 2}};
    std::set<std::u16string> mounts;
    // Makes m0, m7, m14 and so on up to m56. The destinations below use only numbers that leave 1
    // when divided by 3, so of these mounts they reach m7, m28 and m49.
    for (int i = 0; i < 60; i += 7)
        mounts.insert(u"/home/u/m" + std::u16string(Base::String::Format(u"%d", i).View()));
    for (const std::u16string& mount : mounts)
        volumes[mount] = 0;
    // Each run gets a file system and an estimator of its own, so that neither sums nor questions
    // carry over between the two widths.
    auto estimate = [&](unsigned width, std::vector<std::u16string>& queried) {
        auto pc = Base::MakeSmart<VolumesFileSystem>(u"PEER", volumes);
        pc->notDrives = mounts;
        auto estimator = Base::MakeSmart<CDiskSpaceEstimator>();
        estimator->set_Concurrency(width);
        for (int i = 0; i < 300; ++i) {
            const Base::String path = i % 3 == 0 ? Base::String::Format(u"/mnt/data/d%d", i)
                                      : i % 3 == 1 ? Base::String::Format(u"/home/u/m%d", i % 60)
                                                   : Base::String::Format(u"/home/u/f%d", i);
            // 100 destinations put about 10 GiB on /mnt/data, which has 2.5 GiB, and five put
            // about 0.5 GiB on m7, which has none. The rest on "/" stay far below 100 GiB.
            estimator->AddBytes(GB / 10, Base::MakeSmart<CFolder>(path.c_str(), pc.get()));
        }
        Base::String message;
        estimator->CheckFreeSpace(message);
        queried = pc->queried;
        // With several threads the order of the questions can vary, so only which paths were
        // asked, and how often, is compared.
        std::sort(queried.begin(), queried.end());
        return message.ToUtf8();
    };
    std::vector<std::u16string> alone;
    std::vector<std::u16string> together;
    const std::string expected = estimate(1, alone);
    EXPECT_NE(expected.find("    /mnt/data ("), std::string::npos) << expected;
    EXPECT_NE(expected.find("    /home/u/m7 ("), std::string::npos) << expected;
    EXPECT_EQ(estimate(8, together), expected);
    EXPECT_EQ(together, alone);
}

TEST_F(DiskSpace, APeerLostWhileVolumesAreAskedFailsTheCheck) {
    for (unsigned width : {1u, 8u}) {
        auto estimator = Base::MakeSmart<CDiskSpaceEstimator>();
        estimator->set_Concurrency(width);
        for (int i = 0; i < 20; ++i)
            estimator->AddBytes(GB, Base::MakeSmart<CFolder>(Base::String::Format(u"/mnt/data/d%d", i).c_str(),
                                                             peer.get()));
        // Two of the twenty destinations throw, so at width 8 more than one thread may fail in the
        // same check; the caller must still get an IOException. Swallowing it would end in an
        // ordinary answer instead.
        peer->lost = {u"/mnt/data/d3", u"/mnt/data/d11"};
        Base::String message;
        EXPECT_TRUE(ThrowsA<Base::IOException>([&] { estimator->CheckFreeSpace(message); })) << width;
        peer->lost.clear();
    }
}

} // namespace
} // namespace ZelvioLibTests
