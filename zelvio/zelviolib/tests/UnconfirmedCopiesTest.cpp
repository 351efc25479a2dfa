// A batch's copies stay the program's until their volume confirmed them: one that a
// process ending abruptly left unconfirmed is taken back at the next start (the version it
// replaced back at its name where the copy proved the program's own, and only that very
// version), one saved since stays; and on a stick that fails at
// writeback, what the failed batch took back stays recorded until that is on the device,
// so that no file of the run stands under a user's name with other bytes than its source
// once the stick is mended, and the next run copies everything again.
#include "EndedProcess.h"
#include "InjectedCalls.h"
#include "SyncFixture.h"
#include "VolumeContents.h"

#include "base/CLog.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CRecordedSteps.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CUnconfirmedCopies.h"
#include "zelviolib/operations/CStagedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// XDG_STATE_HOME names `folder` while it lives, as it named before afterwards.
class StateHomeAt {
public:
    explicit StateHomeAt(const std::string& folder) {
        if (const char* const before = std::getenv("XDG_STATE_HOME"))
            before_ = before;
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    ~StateHomeAt() {
        if (before_)
            ::setenv("XDG_STATE_HOME", before_->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    StateHomeAt(const StateHomeAt&) = delete;
    StateHomeAt& operator=(const StateHomeAt&) = delete;

private:
    std::optional<std::string> before_;
};

// The names of the files a listing of folder gives (as the file window's pane reads it),
// sorted.
std::vector<std::string> Listed(CLocalFileSystem& local, const std::string& folder) {
    std::vector<std::string> names;
    if (const auto list = local.GetFiles(Base::String::FromUtf8(folder)))
        for (const auto& info : *list)
            names.push_back(info->get_Name().ToUtf8());
    std::sort(names.begin(), names.end());
    return names;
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

    // The volume turned read-only (as a kernel turns a volume whose journal it gave up
    // on), or writable again; false when it cannot.
    bool ReadOnly(bool readOnly) const {
        return ::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }
    // Waits until the clock is past the times within which a take-back takes a change of
    // the copy at path for the copy's own (this volume keeps whole seconds: two of them
    // past the second it was placed in, at the most); a user's save comes later.
    static void PastTheCopysTimes(const std::string& path) {
        struct stat status {};
        for (int tries = 0;
             tries < 500 && ::stat(path.c_str(), &status) == 0 && ::time(nullptr) < status.st_ctime + 3; ++tries)
            ::usleep(10 * 1000);
    }

    const std::string image = temp.Bytes("disk.img");
    const std::string volume = temp.Bytes("disk");
    const std::string state = temp.Bytes("state");
    std::string folder;
    PrivateMounts mounts;
};

// Many copies that batches could not take back from a volume that turned read-only under
// them (five file systems' batches, each within what a volume holds between flushes),
// in a process of their own (their entries stay with it). The lookups of them (FileExists,
// GetFileInfo) and the listing of their folder show none of them, and the take-back is
// tried again at most once in the pause, not at each lookup: the volume refuses every
// copy each time, and each refusal is said once. The calls a round of take-backs costs
// are counted here; bench/LeftCopiesBench times the lookups.
TEST_F(UnconfirmedCopies, LookupsOfManyCopiesLeftTryTheirTakeBackOnlyWhenDueAndSayEachRefusalOnce) {
    constexpr int kCopies = 865, kBatches = 5, kLookups = 20;
    const auto copy = [&](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "/c%04d.txt", i);
        return folder + name;
    };
    const std::string log = temp.Bytes("copies.log"), told = temp.Bytes("told");
    const int ended = ExitOfEndedProcess(state, [&] {
        std::vector<Base::SmartPtr<CLocalFileSystem>> batches;
        for (int b = 0; b < kBatches; ++b) {
            batches.push_back(Base::MakeSmart<CLocalFileSystem>());
            for (int i = b; i < kCopies; i += kBatches)
                if (!CopyTo(*batches.back(), copy(i), "copy " + std::to_string(i)))
                    return 1;
        }
        Base::CLog::Instance().Close();
        if (!ReadOnly(true) || !Base::CLog::Instance().Open(Base::String::FromUtf8(log), 0))
            return 2;
        for (const auto& batch : batches)
            if (batch->FlushWrites(IFileSystem::Unconfirmed::TakenBack))
                return 3; // the volume took them
        // How many copies the flushes' take-backs named other than once.
        const std::string atTheFlushes = Read(log);
        int notOnce = 0;
        for (int i = 0; i < kCopies; ++i)
            notOnce += VolumeContents::LinesWith(atTheFlushes, copy(i)) != 1 ? 1 : 0;
        InjectedCalls::CountedCalls::Counts round, lookups;
        int shown = 0;
        CLocalFileSystem looking;
        {
            const InjectedCalls::CountedCalls counting;
            CUnconfirmedCopies::Instance().Retry();
            round = counting.get_Counts();
            for (int i = 0; i < kLookups; ++i) {
                const Base::String name = Base::String::FromUtf8(copy(i * 41));
                shown += i % 2 == 0 ? looking.FileExists(name) != FALSE : !looking.GetFileInfo(name).IsNull();
            }
            lookups = counting.get_Counts();
        }
        const int calls = round.statx + round.openat;
        const int lookupCalls = lookups.statx + lookups.openat - calls;
        std::ofstream(told) << CUnconfirmedCopies::Instance().LeftCount() << ' ' << notOnce << ' '
                            << VolumeContents::LinesWith(Read(log), folder) -
                                   VolumeContents::LinesWith(atTheFlushes, folder)
                            << ' ' << calls << ' ' << lookupCalls << ' ' << shown << ' '
                            << Listed(looking, folder).size();
        return 0;
    });
    ASSERT_EQ(ended, 0) << "1: a copy failed, 2: no read-only volume or log, 3: the flush went through";
    std::size_t left = 0, listed = 0;
    int notOnce = -1, saidLater = -1, roundCalls = 0, lookupCalls = 0, shown = -1;
    std::ifstream(told) >> left >> notOnce >> saidLater >> roundCalls >> lookupCalls >> shown >> listed;
    ASSERT_EQ(left, static_cast<std::size_t>(kCopies)) << "not every copy was left to take back";
    EXPECT_EQ(notOnce, 0) << "copies whose refused take-back was said other than once";
    EXPECT_EQ(saidLater, 0) << "lines said again by the retry and the lookups";
    EXPECT_GE(roundCalls, kCopies) << "a round of take-backs looks at each copy";
    // At most one round (the pause may run out on a slow machine), and what the lookups
    // themselves read.
    EXPECT_LE(lookupCalls, roundCalls + kLookups * 8) << "the lookups tried the take-back again and again";
    EXPECT_EQ(shown, 0) << "copies left to take back were looked up as files";
    EXPECT_EQ(listed, 0u) << "copies left to take back were listed";
}

// Copies left to take back on a volume that turned read-only: this process's own, whose
// batch's flush failed, and one an ended process left that a start could not take back.
// The lookups and the listing of their folder leave them out. Once the volume can be
// written again and the user saves each copy in place, they are the user's files: looked
// up, listed, replaced by a later copy; the take-back that comes then judges them none
// to remove, ends their entries and leaves the user's bytes at their names.
TEST_F(UnconfirmedCopies, CopiesLeftToTakeBackAreTheUsersOnceTheUserSavedThem) {
    const std::string own = folder + "/own.txt", ended = folder + "/ended.txt";
    ASSERT_EQ(ExitOfEndedProcess(state,
                                 [&] {
                                     CLocalFileSystem copying;
                                     return CopyTo(copying, ended, "new version") ? 0 : 1;
                                 }),
              0);
    CLocalFileSystem local, looking;
    ASSERT_TRUE(CopyTo(local, own, "new version"));
    ASSERT_TRUE(ReadOnly(true));
    EXPECT_FALSE(local.FlushWrites(IFileSystem::Unconfirmed::TakenBack));
    CAbandonedSteps::RemoveAbandoned(state);
    struct statx placed {};
    ASSERT_EQ(::statx(AT_FDCWD, own.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &placed), 0);
    const FileIdentity ownCopy = FileIdentity::Of(placed);
    ASSERT_TRUE(CUnconfirmedCopies::Instance().IsLeft(ownCopy)) << "this process's copy was not left";
    for (const std::string& copy : {own, ended}) {
        ASSERT_EQ(Read(copy), "new version") << copy << " did not stay on the read-only volume";
        EXPECT_FALSE(looking.FileExists(Base::String::FromUtf8(copy))) << copy;
    }
    EXPECT_EQ(Listed(looking, folder), std::vector<std::string> {});
    ASSERT_TRUE(ReadOnly(false));
    PastTheCopysTimes(own);
    PastTheCopysTimes(ended);
    for (const std::string& copy : {own, ended}) {
        std::ofstream(copy, std::ios::app) << ", saved by the user";
        EXPECT_TRUE(looking.FileExists(Base::String::FromUtf8(copy))) << copy << " is looked up as not there";
    }
    EXPECT_EQ(Listed(looking, folder), (std::vector<std::string> {"ended.txt", "own.txt"}));
    // The take-backs that come then: a start's, and this process's own retry.
    CAbandonedSteps::RemoveAbandoned(state);
    CUnconfirmedCopies::Instance().Retry();
    // Left copies stay left until their entries end (Confirmed).
    EXPECT_FALSE(CUnconfirmedCopies::Instance().IsLeft(ownCopy)) << "this process's entry did not end";
    EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state))) << "the ended process's record was left";
    for (const std::string& copy : {own, ended}) {
        EXPECT_EQ(Read(copy), "new version, saved by the user") << copy;
        // A later copy onto the user's file replaces it (the user's version to the Trash).
        CLocalFileSystem later;
        EXPECT_TRUE(CopyTo(later, copy, "a later copy")) << copy;
        EXPECT_TRUE(later.FlushWrites(IFileSystem::Unconfirmed::TakenBack)) << copy;
        EXPECT_EQ(Read(copy), "a later copy");
    }
}

// A copy an ended process left, marked where it stands, whose volume cannot be looked at
// when the records are obeyed again (mounted twice, with nothing judged there): it stays
// hidden while the mount it was marked on is still mounted, and once that mount is gone
// nothing is hidden by it.
TEST_F(UnconfirmedCopies, ACopyLeftStaysHiddenWhileTheMountItWasMarkedOnStays) {
    const std::string copy = folder + "/left.bin";
    std::ofstream(copy) << "what a copy left holds";
    FileState state;
    {
        const int opened = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(opened, 0);
        ASSERT_EQ(FileState::Read(opened, state), 0);
        ::close(opened);
    }
    CUnconfirmedCopies& copies = CUnconfirmedCopies::Instance();
    const CUnconfirmedCopies::Entry entry {state.identity.inode, state.identity.birth, 1600000000LL * 1000000000LL};
    copies.LeftByAnEndedProcess(entry, {{state, CUnconfirmedCopies::PlaceOf(AT_FDCWD, copy.c_str())}});
    copies.LeftAway(entry);
    EXPECT_TRUE(copies.IsHidden(AT_FDCWD, copy.c_str(), state)) << "its mount stayed, and it is as judged";
    ASSERT_TRUE(mounts.Unmount(image, volume)) << mounts.Told();
    copies.LeftAway(entry);
    EXPECT_FALSE(copies.IsLeft(state.identity)) << "its mount went, and its mark with it";
    copies.NoLongerLeft(entry);
}

// A batch of copies, the process ended before its flush or after it: what the next start
// finds at each name. Nothing shows that a copy no flush judged reached the disk (a
// volume tells a write-back it failed once, to whichever flush asks first), also where
// the volume stayed mounted: it is taken back (deleted where its times prove it
// unchanged, else to the Trash: this volume's whole seconds prove nothing), and the
// version it replaced stays in the Trash beside it, as nothing proves the file at the
// name was the copy rather than a save of the user's (AReplaceCutShort has the volumes
// where it comes back). The next run copies it again.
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
        {"a replacement, the volume still mounted", false, true, false, nullptr, {"new version", "old version"}},
        {"a new file, the volume mounted again", false, false, true, nullptr, {"new version"}},
        {"a replacement, the volume mounted again", false, true, true, nullptr, {"new version", "old version"}},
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

// A replace cut short by the end of its process before its batch's flush, on the volume
// kinds users have: the next start takes the copy back, and the version the replace moved
// into the Trash comes back to its name only where the copy proved the program's own,
// unchanged (deleted for good), or the name holds nothing, and only the very file the
// replace put there. A user's save at the name goes to the Trash where it cannot be told
// from the copy, and nothing is put back over it; another file the user trashed under
// the same name, after emptying the Trash, stays there; nothing of the program's is
// ever put back as an earlier version.
class AReplaceCutShort : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        fs::create_directories(volume);
    }
    void TearDown() override {
        ::umount2(volume.c_str(), MNT_DETACH);
        LocalFixture::TearDown();
    }

    // What the user does between the end of the process and the next start.
    enum class After {
        Nothing,
        SavesAtTheName,              // saves in place at the copy's name, within the second
        SavesOnceMountedAgain,       // the stick is unplugged and plugged in again, then the save
        EmptiesTheTrashOnceMountedAgain, // then trashes another file of the name, or none
        DeletesTheCopyAndEmptiesTheTrash,
        // and, a second later, writes other bytes over the version in the Trash, made anew
        // with its size and last-write time (its number too, freed a moment before)
        DeletesTheCopyAndSwapsTheVersion,
        RenamesTheFolder, // and makes a new one of its name
    };
    // The other file of the name the user trashes: none, one of another size, or one of
    // the version's size and last-write time (a volume without birth times gives it the
    // version's number too, freed by the emptied Trash).
    enum class Another { None, Different, Alike };
    void Do(After after, Volume kind, Another another) {
        const std::string trash = volume + "/.Trash-" + std::to_string(::geteuid());
        const auto emptyTrash = [&] {
            for (const char* part : {"/files", "/info"})
                if (fs::exists(trash + part))
                    for (const auto& entry : fs::directory_iterator(trash + part))
                        fs::remove_all(entry.path());
        };
        // The version as the replace put it into the Trash.
        struct stat version {};
        ::stat((trash + "/files/report.txt").c_str(), &version);
        const auto alike = [&](const std::string& path) {
            const timespec times[2] = {version.st_atim, version.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        };
        const auto trashAnother = [&] {
            fs::create_directories(volume + "/Other");
            const std::string other = volume + "/Other/report.txt";
            Write(other, another == Another::Alike ? "other bytes" : "another file of that name");
            if (another == Another::Alike)
                alike(other);
            CLocalFileSystem local;
            ASSERT_TRUE(local.DeleteFile_(Base::String::FromUtf8(volume + "/Other/report.txt")));
        };
        switch (after) {
        case After::Nothing: return;
        case After::SavesAtTheName: Write(dest, "the user's save"); return;
        case After::SavesOnceMountedAgain:
            MountAgain(kind);
            Write(dest, "the user's save");
            return;
        case After::EmptiesTheTrashOnceMountedAgain:
            MountAgain(kind);
            emptyTrash();
            if (another != Another::None)
                trashAnother();
            return;
        case After::DeletesTheCopyAndEmptiesTheTrash:
            ASSERT_TRUE(fs::remove(dest));
            emptyTrash();
            trashAnother();
            return;
        case After::DeletesTheCopyAndSwapsTheVersion:
            ASSERT_TRUE(fs::remove(dest));
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            ASSERT_TRUE(fs::remove(trash + "/files/report.txt"));
            Write(trash + "/files/report.txt", "other bytes");
            alike(trash + "/files/report.txt");
            return;
        case After::RenamesTheFolder:
            fs::rename(volume + "/S", volume + "/S renamed");
            fs::create_directories(volume + "/S");
            return;
        }
    }
    void MountAgain(Volume kind) {
        ASSERT_TRUE(mounts.Unmount(image, volume)) << mounts.Told();
        ASSERT_TRUE(mounts.MountAgain(kind, image, volume, PrivateMounts::Device::AsItComes)) << mounts.Told();
    }

    const std::string image = temp.Bytes("stick.img");
    const std::string volume = temp.Bytes("stick");
    const std::string state = temp.Bytes("state");
    const std::string dest = volume + "/S/report.txt";
    PrivateMounts mounts;
};

TEST_F(AReplaceCutShort, PutsBackOnlyTheVersionItSetAsideAndNeverOverTheUsersFile) {
    struct Case {
        const char* what;
        Volume volume;
        After after;
        Another another;
        const char* atName; // what the name holds after the next start (null: nothing)
        std::vector<std::string> trashed;
        const char* folder = "S"; // where the name is looked at
    };
    const std::vector<std::string> copyAndVersion {"new version", "old version"};
    const Case cases[] = {
        // A tmpfs keeps times that prove the copy unchanged: it is deleted, the version is back.
        {"untouched, on a volume whose times prove the copy unchanged", Volume::Tmpfs, After::Nothing, Another::None,
         "old version", {}},
        {"the folder renamed, on a volume whose times prove the copy unchanged", Volume::Tmpfs,
         After::RenamesTheFolder, Another::None, "old version", {}, "S renamed"},
        // Whole seconds prove nothing: the copy goes to the Trash, and the version stays there.
        {"untouched, on ext4", Volume::Ext4, After::Nothing, Another::None, nullptr, copyAndVersion},
        {"untouched, on exFAT", Volume::Exfat, After::Nothing, Another::None, nullptr, copyAndVersion},
        {"the user's save at the name, on ext4", Volume::Ext4, After::SavesAtTheName, Another::None, nullptr,
         {"old version", "the user's save"}},
        {"the user's save at the name, on exFAT", Volume::Exfat, After::SavesAtTheName, Another::None, nullptr,
         {"old version", "the user's save"}},
        {"the user's save once mounted again, on ext4", Volume::Ext4, After::SavesOnceMountedAgain, Another::None,
         nullptr, {"old version", "the user's save"}},
        {"the user's save once mounted again, on exFAT", Volume::Exfat, After::SavesOnceMountedAgain, Another::None,
         nullptr, {"old version", "the user's save"}},
        {"the Trash emptied once mounted again, on exFAT", Volume::Exfat, After::EmptiesTheTrashOnceMountedAgain,
         Another::None, nullptr, {"new version"}},
        {"the Trash emptied once mounted again and another file trashed, on ext4", Volume::Ext4,
         After::EmptiesTheTrashOnceMountedAgain, Another::Different, nullptr,
         {"another file of that name", "new version"}},
        {"the Trash emptied once mounted again and another file trashed, on exFAT", Volume::Exfat,
         After::EmptiesTheTrashOnceMountedAgain, Another::Different, nullptr,
         {"another file of that name", "new version"}},
        // The name holds nothing: the version would come back, but the Trash holds another file.
        {"the copy deleted, the Trash emptied and another file trashed, on ext4", Volume::Ext4,
         After::DeletesTheCopyAndEmptiesTheTrash, Another::Different, nullptr, {"another file of that name"}},
        {"the copy deleted, the Trash emptied and another file trashed, on exFAT", Volume::Exfat,
         After::DeletesTheCopyAndEmptiesTheTrash, Another::Different, nullptr, {"another file of that name"}},
        {"the copy deleted, the Trash emptied and a file of the version's size and time trashed, on ext4",
         Volume::Ext4, After::DeletesTheCopyAndEmptiesTheTrash, Another::Alike, nullptr, {"other bytes"}},
        {"the copy deleted and other bytes of the version's size and time put in its place in the Trash, on ext4",
         Volume::Ext4, After::DeletesTheCopyAndSwapsTheVersion, Another::None, nullptr, {"other bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::umount2(volume.c_str(), MNT_DETACH);
        ::unlink(image.c_str());
        if (!mounts.Image(c.volume, image, volume)) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount a " << PrivateMounts::Name(c.volume) << " image: " << mounts.Told();
            GTEST_SKIP() << "cannot mount a " << PrivateMounts::Name(c.volume) << " image: " << mounts.Told();
        }
        fs::create_directories(volume + "/S");
        Write(dest, "old version");
        ASSERT_TRUE(PrivateMounts::SyncVolume(volume));
        // The replace put the copy at the name and the old version into the Trash; its
        // process ended before the batch's flush.
        ASSERT_EQ(ExitOfEndedProcess(state, [&] {
                      CLocalFileSystem local;
                      return CopyTo(local, dest, "new version") ? 0 : 1;
                  }),
                  0);
        Do(c.after, c.volume, c.another);
        const std::string name = volume + "/" + c.folder + "/report.txt";
        CAbandonedSteps::RemoveAbandoned(state);
        std::vector<std::string> trashed = VolumeContents::Trashed(
            {volume + "/.Trash-" + std::to_string(::geteuid()), dataHome.Path() + "/Trash"});
        // A save made later than its volume's time unit after the copy (a slow remount) is
        // told from the copy and stays at the name: either way, it is the user's, and it
        // is the only thing the name may hold.
        const bool saves = c.after == After::SavesAtTheName || c.after == After::SavesOnceMountedAgain;
        if (saves && Exists(name) && Read(name) == "the user's save")
            trashed.push_back("the user's save");
        std::sort(trashed.begin(), trashed.end());
        if (c.atName != nullptr) {
            EXPECT_EQ(Read(name), c.atName);
        } else {
            EXPECT_TRUE(!Exists(name) || (saves && Read(name) == "the user's save"))
                << "the name holds '" << Read(name) << "'";
        }
        EXPECT_EQ(trashed, c.trashed);
        if (name != dest) {
            EXPECT_FALSE(Exists(dest)) << "put back into the new folder of the old one's name";
        }
        EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state))) << "a record was left";
        fs::remove_all(dataHome.Path() + "/Trash");
    }
}

// The line of a version a copy replaced, as this version writes it (with what tells the
// version in the Trash) and as the earlier one did (without): both are read.
TEST(RecordOfAReplacedVersion, IsReadInTheFormOfThisVersionAndOfTheEarlierOne) {
    const std::string text = "quolvex-record 1 " + std::string(16, 'a') + " 5\n" +
                             "t 1 2 3 4 5 6 10 /T/files/a 3 /aa\n" +
                             "t 7 8 9 10 11 12 10 /T/files/b 3 /bb 42 1600000000123456789 5 S/b.x 19 "
                             "2026-12-18T06:46:51\n" +
                             "t 13 14 15 16 17 18 10 /T/files/c 3 /cc 7 1600000000000000001 5 S/c.x 19 "
                             "2026-12-18T06:46:52 1700000000000000002\n";
    CRecordedSteps steps;
    ASSERT_TRUE(steps.Parse(text));
    ASSERT_EQ(steps.replaced.size(), 3u);
    const CTrash::Trashed& earlier = steps.replaced.at({1, 2, 3}).trashed;
    EXPECT_EQ(earlier.identity, (FileIdentity {4, 5, 6}));
    EXPECT_EQ(earlier.deposited, "/T/files/a");
    EXPECT_EQ(earlier.size, -1);
    EXPECT_EQ(steps.replaced.at({1, 2, 3}).aside, "/aa");
    const CTrash::Trashed& now = steps.replaced.at({7, 8, 9}).trashed;
    EXPECT_EQ(now.identity, (FileIdentity {10, 11, 12}));
    EXPECT_EQ(now.size, 42);
    EXPECT_EQ(now.modified, 1600000000123456789LL);
    EXPECT_EQ(now.recordedPath, "S/b.x");
    EXPECT_EQ(now.deletionDate, "2026-12-18T06:46:51");
    EXPECT_EQ(now.changed, 0);
    EXPECT_EQ(steps.replaced.at({7, 8, 9}).aside, "/bb");
    const CTrash::Trashed& changed = steps.replaced.at({13, 14, 15}).trashed;
    EXPECT_EQ(changed.deletionDate, "2026-12-18T06:46:52");
    EXPECT_EQ(changed.changed, 1700000000000000002LL);
    EXPECT_EQ(steps.replaced.at({13, 14, 15}).aside, "/cc");
    EXPECT_FALSE(steps.damaged);
}

// A stick whose device fails at writeback (an exFAT image on a loop device whose own
// backing runs out of room), written through the FUSE driver a desktop mounts sticks
// with: a sync onto it is told failed, copy by copy, and the copies it took back stay
// recorded while their take-back is not on the device. Once the stick is mended and
// mounted again, the next start (this process, or a later one) leaves no name of the run
// with other bytes than its source, and the next run copies each file again.
class StickFailingAtWriteback : public SyncFixture {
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

    // How the run that fails ends: in this process, in a process that ends after it, or
    // in one that ends as its take-back of the copies begins (killed, or the PC turned
    // off then).
    enum class Ending { InThisProcess, AfterTheRun, InTheTakeBack };
    // Twelve files of random bytes below left, synchronised onto the stick in a run told
    // failed copy by copy, which nothing tells sent (where the run ends in its take-back,
    // that it got there); `leftBehind` receives how many more copies this process has left
    // to take back. False when the run did not go so.
    bool FailedRun(Ending ending, std::size_t& leftBehind) {
        std::mt19937 random(7);
        for (int i = 0; i < 12; ++i) {
            std::string content(512 * 1024, '\0');
            for (char& byte : content)
                byte = static_cast<char>(random());
            MakeFile(left + "/file" + std::to_string(i) + ".bin", content, 1600000000 + i);
        }
        constexpr int kEndedInTheTakeBack = 9;
        const auto run = [&] {
            // The take-back opens a copy at its name to judge it: the process ends there.
            std::optional<InjectedCalls::OpenGuard> ends;
            const std::string stickFolder = fs::canonical(right).string();
            if (ending == Ending::InTheTakeBack)
                ends.emplace([&](int folderFd, const char* path, int flags) {
                    if ((flags & (O_ACCMODE | O_CREAT | O_DIRECTORY)) == O_RDONLY &&
                        std::string(path).rfind("file", 0) == 0 && InjectedCalls::PathOf(folderFd) == stickFolder)
                        ::_exit(kEndedInTheTakeBack);
                    return 0;
                });
            lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::UseNewest);
            if (RunSync(lastSync) != SyncResult::SuccessWithFailures)
                return 1;
            const auto log = lastSync->get_SyncLog();
            return log->get_Sent()->get_Count() == 0 && log->get_SendFailures()->get_Count() == 12 ? 0 : 2;
        };
        // Others' tests in this process may have left copies on volumes now gone.
        const std::size_t before = CUnconfirmedCopies::Instance().LeftCount();
        if (ending != Ending::InThisProcess)
            return ExitOfEndedProcess(state, run) == (ending == Ending::InTheTakeBack ? kEndedInTheTakeBack : 0);
        const bool failed = run() == 0;
        leftBehind = CUnconfirmedCopies::Instance().LeftCount() - before;
        return failed;
    }
    // The next start: the ended process's record, or this process's own copies left.
    void NextStart(Ending ending) {
        CAbandonedSteps::RemoveAbandoned(ending != Ending::InThisProcess ? state : std::string());
    }
    // The run ends in its take-back, and the stick is mended but comes back read-only:
    // the next start (after `beforeTheStart`, where given) can take none of the copies
    // back. The names the copies stay under.
    std::vector<std::string> CopiesLeftOnAReadOnlyStick(const std::function<void()>& beforeTheStart = {}) {
        std::size_t leftBehind = 0;
        EXPECT_TRUE(FailedRun(Ending::InTheTakeBack, leftBehind)) << "the run did not end in its take-back";
        EXPECT_TRUE(Mend()) << mounts.Told();
        EXPECT_EQ(::mount(nullptr, stick.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
        if (beforeTheStart)
            beforeTheStart();
        NextStart(Ending::InTheTakeBack);
        return VolumeContents::Names(right);
    }
    // A block copy of the stick as it is now (its image copied: the same file system's
    // name, the same bytes), mounted read-only at `copy` as the stick is.
    bool MountBlockCopy(const std::string& copy) {
        fs::create_directories(copy);
        return std::system(("cp --sparse=always '" + image + "' '" + copyImage + "'").c_str()) == 0 &&
               mounts.MountAgain(Volume::Exfat, copyImage, copy, PrivateMounts::Device::AsItComes) &&
               ::mount(nullptr, copy.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // The error with which the open of path fails on the stick's side; 0 where it opens
    // (the file closed again).
    DWORD OpenError(const Base::String& path, DWORD access, DWORD disposition) {
        const HANDLE opened = rightFileSystem->CreateFile_(path.c_str(), access, 0, disposition, 0);
        if (opened == INVALID_HANDLE_VALUE)
            return rightFileSystem->GetLastError();
        rightFileSystem->CloseFile(opened);
        return 0;
    }
    // Through `right` as it is spelled now, none of the copies `stayed` is looked up,
    // listed or opened as a file, and a run in which the stick's side would win (its
    // copies newer, or its own version the rule) brings none of them to this PC and
    // tells nothing sent onto their names: each copy onto the read-only stick is told
    // failed, and why.
    void ExpectNoneShownNorSpread(const std::vector<std::string>& stayed) {
        ASSERT_FALSE(stayed.empty()) << "the read-only stick holds none of the run's copies";
        EXPECT_EQ(Listed(*rightFileSystem, right), std::vector<std::string> {});
        for (const std::string& name : stayed) {
            const Base::String path = Base::String::FromUtf8(right + "/" + name);
            EXPECT_FALSE(rightFileSystem->FileExists(path)) << name;
            EXPECT_EQ(OpenError(path, GENERIC_READ, OPEN_EXISTING), static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
                << name;
        }
        const std::multiset<std::string> originals = Contents({left});
        for (const ConflictResolution rule : {ConflictResolution::UseNewest, ConflictResolution::UseRight}) {
            SCOPED_TRACE(rule == ConflictResolution::UseNewest ? "the newest wins" : "the stick's side wins");
            Sync(SyncBothWays, rule);
            EXPECT_EQ(Contents({left}), originals) << "a copy left on the stick reached this PC";
            EXPECT_EQ(ReceivedPaths(), std::vector<std::string> {});
            EXPECT_EQ(SentPaths(), std::vector<std::string> {});
            const auto failures = lastSync->get_SyncLog()->get_SendFailures();
            EXPECT_EQ(static_cast<std::size_t>(failures->get_Count()), VolumeContents::Names(left).size());
            for (const Base::String& failure : *failures)
                EXPECT_NE(failure.ToUtf8().find("(Read-only file system)"), std::string::npos) << failure.ToUtf8();
        }
    }

    const std::string backing = temp.Bytes("backing");
    const std::string image = backing + "/stick.img";
    const std::string stick = temp.Bytes("stick");
    const std::string state = temp.Bytes("state");
    const std::string copyImage = temp.Bytes("copy of the stick.img");
    PrivateMounts mounts;
};

class OnAStickFailingAtWriteback : public StickFailingAtWriteback, public ::testing::WithParamInterface<bool> {
protected:
    Ending RunEnds() const { return GetParam() ? Ending::AfterTheRun : Ending::InThisProcess; }
};

TEST_P(OnAStickFailingAtWriteback, WhatAFailedSyncTookBackNeverComesBackAsTheUsersFiles) {
    const std::size_t leftBefore = CUnconfirmedCopies::Instance().LeftCount();
    std::size_t leftBehind = 0;
    ASSERT_TRUE(FailedRun(RunEnds(), leftBehind)) << "the run was not told failed copy by copy";
    if (!GetParam()) {
        EXPECT_GT(leftBehind, 0u) << "no take-back was left unconfirmed";
    }
    ASSERT_TRUE(Mend()) << mounts.Told();
    NextStart(RunEnds());
    EXPECT_EQ(WrongCopies(), std::vector<std::string> {});
    EXPECT_EQ(CUnconfirmedCopies::Instance().LeftCount(), leftBefore);
    // Everything is copied again, and nothing of the stick's spreads back (the FUSE driver
    // stamps a file renamed while it is open anew: the times are not compared).
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::UseNewest), SyncResult::Success);
    EXPECT_EQ(VolumeContents::Names(right), VolumeContents::Names(left));
    EXPECT_EQ(Contents({right}), Contents({left}));
}

// The files a sync replaced with copies the stick did not take: each copy is taken back,
// and the user's version it replaced stays in the stick's Trash, its name empty, until
// the next run copies the file again (no version comes back out of the Trash on a sync's
// road). Nothing of the user's is lost, and no name holds other bytes than its source or
// nothing.
TEST_P(OnAStickFailingAtWriteback, AFileASyncReplacedStaysInTheTrashWhenItsCopyIsTakenBack) {
    const bool processEnds = GetParam();
    std::mt19937 random(9);
    for (int i = 0; i < 8; ++i) {
        const std::string name = "/file" + std::to_string(i) + ".bin";
        std::string content(512 * 1024, '\0');
        for (char& byte : content)
            byte = static_cast<char>(random());
        MakeFile(left + name, content, 1600000100 + i);
        MakeFile(right + name, "the user's earlier version " + std::to_string(i), 1600000000 + i);
    }
    ASSERT_TRUE(PrivateMounts::SyncVolume(right));
    const auto failedRun = [&] {
        lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::UseNewest);
        return RunSync(lastSync) == SyncResult::SuccessWithFailures ? 0 : 1;
    };
    if (processEnds) {
        ASSERT_EQ(ExitOfEndedProcess(state, failedRun), 0) << "the run was not told failed";
    } else {
        ASSERT_EQ(failedRun(), 0) << "the run was not told failed";
    }
    ASSERT_TRUE(Mend()) << mounts.Told();
    CAbandonedSteps::RemoveAbandoned(processEnds ? state : std::string());
    const std::vector<std::string> trashed = VolumeContents::Trashed({stick + "/.Trash-" + std::to_string(::geteuid())});
    int takenBack = 0;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "/file" + std::to_string(i) + ".bin";
        const std::string earlier = "the user's earlier version " + std::to_string(i);
        if (Exists(right + name)) {
            EXPECT_EQ(Read(right + name), Read(left + name)) << name << " holds neither its source nor nothing";
            continue;
        }
        ++takenBack;
        EXPECT_EQ(std::count(trashed.begin(), trashed.end(), earlier), 1) << name << ": the user's version is lost";
    }
    EXPECT_GT(takenBack, 0) << "the stick took every copy";
    // The next run copies the files taken back again.
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::UseNewest), SyncResult::Success);
    EXPECT_EQ(WrongCopies(), std::vector<std::string> {});
    EXPECT_EQ(VolumeContents::Names(right), VolumeContents::Names(left));
}

// The process ends as its take-back of the run's copies begins, and the stick is mended
// but comes back read-only (its lock switched on, or the system would not mount it for
// writing): the next start can take none of the copies back, and a volume that numbers
// its entries anew at each mount proves nothing by their numbers. They are no files of
// the user's all the same: not looked up, not listed, not opened, and no run brings them
// to this PC.
TEST_F(StickFailingAtWriteback, CopiesLeftOnAStickBackReadOnlyNeverSpreadToTheOtherSide) {
    ExpectNoneShownNorSpread(CopiesLeftOnAReadOnlyStick());
}

// The same copies reached through other paths to the stick's folder than the one the
// start found them at: through a link to the stick, with "//" in the path, with the
// folder's name in other letters' case (the stick's file system matches names whatever
// their case, and its driver numbers a file anew for each spelling).
TEST_F(StickFailingAtWriteback, CopiesLeftOnAStickBackReadOnlyStayHiddenHoweverTheirFolderIsSpelled) {
    const std::vector<std::string> stayed = CopiesLeftOnAReadOnlyStick();
    const std::string link = temp.Bytes("link to the stick");
    fs::create_directory_symlink(stick, link);
    for (const std::string& spelling : {link + "/S", stick + "//S", stick + "/s"}) {
        SCOPED_TRACE(spelling);
        right = spelling;
        ExpectNoneShownNorSpread(stayed);
    }
}

// The stick is pulled out after the start marked its copies, and plugged in again, still
// read-only, where the system mounts it at another place (under another device number,
// its files numbered anew): the lookups meanwhile and afterwards show none of them, and
// no run spreads them.
TEST_F(StickFailingAtWriteback, CopiesLeftOnAStickStayHiddenWhenItIsPluggedInAgainElsewhere) {
    // The start and the lookups' look at ended processes' records read one state folder.
    const StateHomeAt stateHome(state);
    const std::vector<std::string> stayed = CopiesLeftOnAReadOnlyStick();
    ASSERT_FALSE(stayed.empty());
    ASSERT_TRUE(mounts.Unmount(image, stick)) << mounts.Told();
    EXPECT_EQ(Listed(*rightFileSystem, right), std::vector<std::string> {});
    const std::string elsewhere = temp.Bytes("stick mounted elsewhere");
    fs::create_directories(elsewhere);
    ASSERT_TRUE(mounts.MountAgain(Volume::Exfat, image, elsewhere, PrivateMounts::Device::Another))
        << mounts.Told();
    ASSERT_EQ(::mount(nullptr, elsewhere.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    right = elsewhere + "/S";
    ASSERT_EQ(VolumeContents::Names(right), stayed);
    ExpectNoneShownNorSpread(stayed);
}

// A block copy of the stick (its image copied: it bears the stick's name and the same
// bytes, the zeros of the copies left included) is mounted read-only beside it, after the
// start marked the copies left, or before it: nothing tells which of the two holds the
// copies the record names. At neither are they looked up, listed or opened, no run from
// either brings them to this PC, and once the block copy is unmounted the stick still
// hides them.
class ABlockCopyOfAStick : public StickFailingAtWriteback, public ::testing::WithParamInterface<bool> {
protected:
    bool MountedBeforeTheStart() const { return GetParam(); }
};

TEST_P(ABlockCopyOfAStick, CopiesLeftOnAStickStayHiddenWhileABlockCopyOfItIsMountedBeside) {
    // The start and the lookups' look at ended processes' records read one state folder.
    const StateHomeAt stateHome(state);
    const std::string beside = temp.Bytes("block copy of the stick");
    const auto mountCopy = [&] { EXPECT_TRUE(MountBlockCopy(beside)) << mounts.Told(); };
    const std::vector<std::string> stayed =
        MountedBeforeTheStart() ? CopiesLeftOnAReadOnlyStick(mountCopy) : CopiesLeftOnAReadOnlyStick();
    ASSERT_FALSE(stayed.empty());
    if (!MountedBeforeTheStart())
        mountCopy();
    const std::string onTheStick = right;
    for (const std::string& mounted : {stick, beside}) {
        SCOPED_TRACE(mounted == stick ? "at the stick" : "at its block copy");
        right = mounted + "/S";
        ASSERT_EQ(VolumeContents::Names(right), stayed);
        ExpectNoneShownNorSpread(stayed);
    }
    ASSERT_TRUE(mounts.Unmount(copyImage, beside)) << mounts.Told();
    right = onTheStick;
    ExpectNoneShownNorSpread(stayed);
}

// Opening a copy left on the read-only stick fails as its lookup does: not found where
// the open takes an existing file only, the name taken where it would make or replace
// one; nothing is read, truncated or written.
TEST_F(StickFailingAtWriteback, ACopyLeftOnAStickOpensAsNoFileAndKeepsItsBytes) {
    const std::vector<std::string> stayed = CopiesLeftOnAReadOnlyStick();
    ASSERT_FALSE(stayed.empty());
    const std::string copy = right + "/" + stayed.front();
    const std::string bytes = Read(copy);
    struct Case {
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    const Case cases[] = {
        {GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
        {GENERIC_READ, OPEN_ALWAYS, ERROR_FILE_EXISTS},
        {GENERIC_WRITE, CREATE_ALWAYS, ERROR_FILE_EXISTS},
        {GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("access " + std::to_string(c.access) + ", disposition " + std::to_string(c.disposition));
        EXPECT_EQ(OpenError(Base::String::FromUtf8(copy), c.access, c.disposition), c.error);
        EXPECT_EQ(Read(copy), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, OnAStickFailingAtWriteback, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InAProcessThatEnds") : std::string("InThisProcess");
                         });

INSTANTIATE_TEST_SUITE_P(Mounted, ABlockCopyOfAStick, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("BeforeTheStart") : std::string("AfterTheStart");
                         });

} // namespace
} // namespace ZelvioLibTests
