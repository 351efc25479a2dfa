// Volumes that are not ext4 on a disk: clocks coarser than 100 ns, no way to refuse a
// replacing rename, a sync folder that is a volume's root, mounts inside a sync folder.
#include "FaultInjectingFileSystem.h"
#include "PrivateMounts.h"
#include "SyncFixture.h"

#include "zelviolib/local/records/CFileMover.h"
#include "zelviolib/model/CFileTime.h"
#include "zelviolib/local/CVolumeClocks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

using NameList = std::vector<std::string>;

// A volume that keeps times to two seconds, as FAT does: it lists every last-write
// time rounded to an even second.
class TwoSecondClockFileSystem : public FaultInjectingFileSystem {
public:
    using FaultInjectingFileSystem::FaultInjectingFileSystem;
    ULONGLONG GetTimeResolution(const char16_t*) override { return kStep; }
    // Rounds only what the listing shows; the files on disk keep their exact times. Entries are
    // rebuilt in a new list, with the rounded last-write time standing in for all three times, and
    // a null listing is handed on as it came.
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t* path) override {
        Base::SmartPtr<FileInfoList> list = FaultInjectingFileSystem::GetFiles(path);
        if (list.IsNull())
            return list;
        auto rounded = Base::MakeSmart<FileInfoList>();
        for (const Base::SmartPtr<CFileInfo>& info : *list) {
            // Adding half a step before the whole division rounds to the nearest step, halves
            // upwards: a time ending in 1.3 s becomes 2 s, one ending in 0.5 s becomes 0 s.
            const ULONGLONG ticks = CFileTime::ToTicks(info->get_LastWriteTime());
            const FILETIME time = CFileTime::FromTicks((ticks + kStep / 2) / kStep * kStep);
            rounded->Add(Base::MakeSmart<CFileInfo>(info->get_Name(), info->get_Size(), time, time, time,
                                                    info->get_Attributes()));
        }
        return rounded;
    }
    // Counted in ticks of 100 ns, the unit of FILETIME.
    static constexpr ULONGLONG kStep = 2 * CFileTime::kTicksPerSecond;
};

class SyncVolumeQuirks : public SyncFixture {};

TEST_F(SyncVolumeQuirks, TimesOnACoarseVolumeCompareWithinItsStep) {
    // The right side will list these as 1600000000, 1600000002 and 1600000002, so they differ from
    // the left by 0.5 s, 0.7 s and 100 ns: both directions, all below one step.
    MakeFile(left + "/a", "aaaa", 1600000000, 500000000);
    MakeFile(left + "/b", "bbbb", 1600000001, 300000000);
    MakeFile(left + "/c", "cccc", 1600000001, 999999900);
    TwoSecondClockFileSystem stick(rightFileSystem.get());
    for (const ConflictResolution rule : {ConflictResolution::MakeCopies, ConflictResolution::UseNewest}) {
        lastSync = NewSynchronizer(SyncBothWays, rule, nullptr, &stick);
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &stick), SyncResult::Success);
        // The first run may copy; the second has to find nothing to do. It gets a synchroniser of
        // its own, so the log read below holds the transfers of this run alone.
        lastSync = NewSynchronizer(SyncBothWays, rule, nullptr, &stick);
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &stick), SyncResult::Success);
        EXPECT_EQ(lastSync->get_SyncLog()->get_Sent()->get_Count(), 0) << static_cast<int>(rule);
        EXPECT_EQ(lastSync->get_SyncLog()->get_Received()->get_Count(), 0) << static_cast<int>(rule);
        EXPECT_EQ(Entries(left), (NameList {"a", "b", "c"}));
        EXPECT_EQ(Entries(right), (NameList {"a", "b", "c"}));
    }
    // Two seconds apart is a change.
    MakeFile(left + "/a", "AAAA", 1600000004);
    // The new contents are four bytes long like the old, so the size gives nothing away. The time
    // must: 1600000004 against a listed 1600000000 is beyond the step.
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::UseNewest, nullptr, &stick);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &stick), SyncResult::Success);
    EXPECT_EQ(Read(right + "/a"), "AAAA");
}

TEST(VolumeClocks, TheFileSystemTypeGivesTheStep) {
    // Steps are in ticks of 100 ns: 20000000 is two seconds, 100000 is 10 ms, and 1 is the finest
    // step a FILETIME can hold.
    const struct {
        unsigned long type;
        ULONGLONG ticks;
    } cases[] = {
        {MSDOS_SUPER_MAGIC, 20000000}, {0x2011BAB0UL, 100000}, {0xFF534D42UL, 20000000}, {0x65735546UL, 20000000},
        {EXT4_SUPER_MAGIC, 1},         {XFS_SUPER_MAGIC, 1},   {BTRFS_SUPER_MAGIC, 1},   {TMPFS_MAGIC, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVolumeClocks::ResolutionOfType(c.type), c.ticks) << std::hex << c.type;
}

// A volume that knows neither a rename that refuses to replace nor hard links.
struct NoSafeRename {
    // Behaves like a failing system call: the comma expression sets errno first and then yields
    // -1. EINVAL is what Linux answers when a file system does not support the rename flag.
    static int Refuse(int, const char*, int, const char*) { return errno = EINVAL, -1; }
    // EPERM is the answer of link on a file system without hard links.
    static int NoLinks(int, const char*, int, const char*) { return errno = EPERM, -1; }
    static int Unlink(int folder, const char* name) { return ::unlinkat(folder, name, 0); }
    static int Rename(int fromFolder, const char* from, int toFolder, const char* to) {
        return ::renameat(fromFolder, from, toFolder, to);
    }
};

TEST_F(SyncVolumeQuirks, WithoutSafeRenamesTheNameIsCheckedBeforeAPlainRename) {
    // The order matters, as the mover takes the calls by place: the rename that refuses to
    // replace, the link, the unlink, the plain rename. With the first two failing, only the last
    // can move the file.
    const CFileMover::RenameCalls calls {NoSafeRename::Refuse, NoSafeRename::NoLinks, NoSafeRename::Unlink,
                                         NoSafeRename::Rename};
    MakeFile(left + "/new", "new");
    EXPECT_EQ(CFileMover::Rename(left + "/new", left + "/placed", calls), 0);
    EXPECT_EQ(Read(left + "/placed"), "new");
    EXPECT_FALSE(Exists(left + "/new"));

    MakeFile(left + "/other", "other");
    // A plain renameat would silently replace "placed", so EEXIST can only come from a look at the
    // name beforehand. Both files must keep their contents.
    EXPECT_EQ(CFileMover::Rename(left + "/other", left + "/placed", calls), EEXIST);
    EXPECT_EQ(Read(left + "/placed"), "new");
    EXPECT_EQ(Read(left + "/other"), "other");
}

// The same volume with hard links, where the source cannot be unlinked once linked at
// the destination, and someone saves a file of their own under the destination name
// meanwhile: the link is taken back only while the name still holds it.
struct SourceStuck {
    // Static because the mover takes bare function pointers, which carry no state. A test sets
    // both paths before it calls Rename.
    static inline std::string saved;       // the file someone saves under the destination name
    static inline std::string destination;
    static int Link(int fromFolder, const char* from, int toFolder, const char* to) {
        return ::linkat(fromFolder, from, toFolder, to, 0);
    }
    static int Unlink(int folder, const char* name) {
        // The first call stands for the attempt to remove the source: it puts the saved file over
        // the fresh link and fails. Clearing the path makes this happen once, so a later call,
        // such as one taking back the link, really unlinks and would destroy the saved file if it
        // were made blindly.
        if (!saved.empty()) {
            ::rename(saved.c_str(), destination.c_str());
            saved.clear();
            return errno = EACCES, -1;
        }
        return ::unlinkat(folder, name, 0);
    }
};

TEST_F(SyncVolumeQuirks, AMoveThatCannotRemoveItsSourceLeavesWhatTookTheDestination) {
    const CFileMover::RenameCalls calls {NoSafeRename::Refuse, SourceStuck::Link, SourceStuck::Unlink,
                                         NoSafeRename::Rename};
    MakeFile(left + "/moved", "moved");
    MakeFile(left + "/saved", "saved meanwhile");
    SourceStuck::saved = left + "/saved";
    SourceStuck::destination = left + "/placed";
    // The caller gets the error of the failed unlink. "moved" survives under its first name, as
    // the rename over the destination dropped only the second link to it.
    EXPECT_EQ(CFileMover::Rename(left + "/moved", left + "/placed", calls), EACCES);
    EXPECT_EQ(Read(left + "/moved"), "moved");
    EXPECT_EQ(Read(left + "/placed"), "saved meanwhile");
    EXPECT_EQ(Entries(left), (NameList {"moved", "placed"}));
}

class SyncMountedVolumes : public SyncFixture {
protected:
    void SetUp() override {
        // The base class goes first, since the mount needs the left folder to be there. Mounting
        // on it makes the sync folder itself the root of a volume.
        SyncFixture::SetUp();
        if (!mounts.Tmpfs(left, "4M")) {
            // Either way out ends SetUp, and GoogleTest then does not run the test body, which
            // would otherwise work on an ordinary folder.
            if (MustRunEverything())
                FAIL() << "cannot mount a tmpfs (needs root)";
            GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
        }
    }
    PrivateMounts mounts;
};

TEST_F(SyncMountedVolumes, AVolumeRootLeavesOutItsTrashAndLostAndFound) {
    // The per-user Trash carries the numeric user id in its name, so the folders made here have to
    // use that of the running process.
    const std::string uid = std::to_string(::geteuid());
    MakeFile(left + "/a.txt", "a");
    MakeFile(left + "/.Trash-" + uid + "/files/old.txt", "trashed");
    MakeFile(left + "/.Trash-" + uid + "/info/old.txt.trashinfo", "[Trash Info]");
    MakeFile(left + "/.Trash/" + uid + "/files/x", "shared trash");
    MakeDir(left + "/lost+found");
    ::chmod((left + "/lost+found").c_str(), 0700);
    // The same name one level down is ordinary data: only the place at the volume's root makes it
    // a Trash.
    MakeFile(left + "/sub/.Trash-" + uid + "/kept", "not at the root: the user's own");
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::MakeCopies), SyncResult::Success);
    EXPECT_EQ(Entries(right), (NameList {"a.txt", "sub"}));
    EXPECT_EQ(Read(right + "/sub/.Trash-" + uid + "/kept"), "not at the root: the user's own");
}

TEST_F(SyncMountedVolumes, BindMountsAreSynchronisedAndMemoryVolumesInsideAreNot) {
    MakeFile(temp.Bytes("elsewhere/photo.jpg"), "bound in");
    // Mount points must exist before anything can be mounted on them.
    MakeDir(left + "/bound");
    MakeDir(left + "/memory");
    ASSERT_TRUE(mounts.Bind(temp.Bytes("elsewhere"), left + "/bound"));
    ASSERT_TRUE(mounts.Tmpfs(left + "/memory", "1M"));
    // Written after the mount, so it lies on the inner tmpfs and not in the folder underneath.
    MakeFile(left + "/memory/scratch", "in memory");
    EXPECT_EQ(Sync(SyncLeftToRight, ConflictResolution::MakeCopies), SyncResult::Success);
    // Not even an empty "memory" folder appears on the right. The left root is a tmpfs too and is
    // synchronised all the same, so it is the volume mounted inside that is left out.
    EXPECT_EQ(Entries(right), (NameList {"bound"}));
    EXPECT_EQ(Read(right + "/bound/photo.jpg"), "bound in");
}

} // namespace
} // namespace ZelvioLibTests
