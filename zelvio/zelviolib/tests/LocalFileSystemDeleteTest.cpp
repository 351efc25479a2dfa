// Deletions that must not destroy: a folder that holds the Trash, entries on a volume
// that is not a drive (a tmpfs), and permanent deletions of trees that hold another
// volume. trash-cli is the outside oracle of what the Trash holds.
#include "LocalFixture.h"

#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/operations/CFileOperation.h"

#include <filesystem>
#include <functional>
#include <utility>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

class LocalFileSystemDelete : public LocalFixture {
protected:
    // A mount namespace of this test process alone, whose mounts go with the process.
    bool PrivateMounts() {
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            return true;
        if (MustRunEverything())
            ADD_FAILURE() << "cannot make a private mount namespace (needs root)";
        return false;
    }
    // A tmpfs at `point` (made), unmounted with the fixture.
    bool MountTmpfs(const std::string& point) {
        ::mkdir(point.c_str(), 0755);
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=4m") != 0)
            return false;
        mounts.push_back(point);
        return true;
    }
    void TearDown() override {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        LocalFixture::TearDown();
    }
    std::string Listing(const std::string& folder) {
        return Run("cd '" + folder + "' && find . -printf '%y %p %s\\n' | sort");
    }

    std::vector<std::string> mounts;
};

// The home folder, ~/.local, ~/.local/share and the Trash itself all hold the Trash:
// moving one into it is impossible, and deleting it for good would take the trashed
// files along. Each is refused, and nothing is deleted.
TEST_F(LocalFileSystemDelete, AFolderThatHoldsTheTrashIsRefused) {
    const std::string home = temp.Bytes("home");
    const std::string share = home + "/.local/share";
    ASSERT_EQ(Run("mkdir -p '" + share + "' '" + home + "/Documents' && echo mine > '" + home +
                  "/Documents/letter' && echo ok"),
              "ok\n");
    ::setenv("XDG_DATA_HOME", share.c_str(), 1);
    Write(home + "/trashed", "wanted back");
    ASSERT_TRUE(fs->DeleteFile_(Base::String::FromUtf8(home + "/trashed")));
    ASSERT_EQ(Read(share + "/Trash/files/trashed"), "wanted back");
    const std::string before = Listing(home);
    for (const std::string& folder : {home, home + "/.local", share, share + "/Trash", share + "/Trash/files"}) {
        EXPECT_FALSE(fs->DeleteFolder(Base::String::FromUtf8(folder))) << folder;
        EXPECT_EQ(fs->GetLastError(), ERROR_ACCESS_DENIED) << folder;
        EXPECT_EQ(Listing(home), before) << folder;
    }
    // Through a link to it, too.
    ASSERT_EQ(::symlink(home.c_str(), temp.Bytes("via").c_str()), 0);
    EXPECT_FALSE(fs->DeleteFolder(temp.Text("via/.local")));
    EXPECT_EQ(Listing(home), before);
    // What lies beside the Trash goes to it as ever.
    EXPECT_TRUE(fs->DeleteFolder(Base::String::FromUtf8(home + "/Documents")));
    EXPECT_EQ(Read(share + "/Trash/files/Documents/letter"), "mine\n");
}

// A tmpfs is not a drive, but it is a volume with a Trash of its own: what is deleted
// there goes to its .Trash-<uid>, recorded relative to its root, where trash-list finds
// it and trash-restore puts it back.
TEST_F(LocalFileSystemDelete, EntriesOnAVolumeThatIsNotADriveGoToItsOwnTrash) {
    if (!PrivateMounts())
        GTEST_SKIP() << "cannot make a private mount namespace (needs root)";
    const std::string volume = temp.Bytes("tmpfs");
    ASSERT_TRUE(MountTmpfs(volume));
    const std::string trash = volume + "/.Trash-" + std::to_string(::geteuid());
    ASSERT_EQ(Run("mkdir -p '" + volume + "/sync/tree' && echo loser > '" + volume + "/sync/doc' && echo leaf > '" +
                  volume + "/sync/tree/leaf' && echo ok"),
              "ok\n");
    EXPECT_TRUE(fs->DeleteFile_(Base::String::FromUtf8(volume + "/sync/doc")));
    EXPECT_TRUE(fs->DeleteFolder(Base::String::FromUtf8(volume + "/sync/tree")));
    EXPECT_EQ(Read(trash + "/files/doc"), "loser\n");
    EXPECT_EQ(Read(trash + "/files/tree/leaf"), "leaf\n");
    EXPECT_NE(Read(trash + "/info/doc.trashinfo").find("\nPath=sync/doc\n"), std::string::npos);
    const std::string listing = TrashList();
    EXPECT_NE(listing.find(volume + "/sync/doc"), std::string::npos) << listing;
    EXPECT_NE(listing.find(volume + "/sync/tree"), std::string::npos) << listing;
    EXPECT_EQ(Run("cd '" + volume + "' && echo 0 | trash-restore '" + volume + "/sync/doc' >/dev/null 2>&1; cat '" +
                  volume + "/sync/doc'"),
              "loser\n");
}

// Where the volume has no Trash, a folder is deleted for good, but never across into
// another volume mounted inside it: such a tree fails before anything is deleted.
TEST_F(LocalFileSystemDelete, APermanentDeletionNeverCrossesIntoAnotherVolume) {
    if (!PrivateMounts())
        GTEST_SKIP() << "cannot make a private mount namespace (needs root)";
    Write(dataHome.Bytes("Trash"), "a file where the Trash would be: no Trash here");
    const std::string tree = temp.Bytes("tree");
    ASSERT_EQ(Run("mkdir -p '" + tree + "/a/inner' '" + tree + "/b' && echo 1 > '" + tree + "/a/one' && echo 2 > '" +
                  tree + "/b/two' && echo ok"),
              "ok\n");
    ASSERT_TRUE(MountTmpfs(tree + "/b/mounted"));
    Write(tree + "/b/mounted/other", "another volume's file");
    const std::string before = Listing(tree);
    EXPECT_FALSE(fs->DeleteFolder(Base::String::FromUtf8(tree)));
    EXPECT_EQ(fs->GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(Listing(tree), before) << "a failed deletion deleted nothing";
    // Without the mount the same tree goes.
    ::umount2((tree + "/b/mounted").c_str(), MNT_DETACH);
    EXPECT_TRUE(fs->DeleteFolder(Base::String::FromUtf8(tree)));
    EXPECT_FALSE(Exists(tree));
}

// Where the volume has no Trash, the folder deleted for good is the one checked: when
// another folder took its name just before the removal, neither goes.
TEST_F(LocalFileSystemDelete, APermanentDeletionTakesOnlyTheFolderChecked) {
    class SwapsBeforeRemoval : public CLocalFileSystem {
    public:
        std::function<void()> swap;

    protected:
        int BeforeStep(Step step) override {
            if (step == Step::Unlink && swap)
                std::exchange(swap, nullptr)();
            return 0;
        }
    };
    Write(dataHome.Bytes("Trash"), "a file where the Trash would be: no Trash here");
    const std::string tree = temp.Bytes("tree");
    ASSERT_EQ(Run("mkdir -p '" + tree + "/inner' && echo old > '" + tree + "/inner/f' && echo ok"), "ok\n");
    const auto swapping = Base::MakeSmart<SwapsBeforeRemoval>();
    swapping->swap = [&] {
        ASSERT_EQ(::rename(tree.c_str(), temp.Bytes("moved").c_str()), 0);
        ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
        Write(tree + "/newcomer", "saved meanwhile");
    };
    EXPECT_FALSE(swapping->DeleteFolder(Base::String::FromUtf8(tree)));
    EXPECT_EQ(swapping->GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Read(tree + "/newcomer"), "saved meanwhile");
    EXPECT_EQ(Read(temp.Bytes("moved/inner/f")), "old\n");
    // Unswapped, the same deletion goes through.
    EXPECT_TRUE(fs->DeleteFolder(Base::String::FromUtf8(tree)));
    EXPECT_FALSE(Exists(tree));
}

// What the program wrote under its own temporary names (marked with the writing
// process's mark) holds nothing anyone wants back: it is unlinked, and the Trash holds
// nothing new. A file set aside, or a user's file that merely looks alike, is trashed
// as any other. Deleted for good: a copy this file system made and left as it wrote
// it. An entry under a copy's name that it did not make proves nothing (another
// process's, a version a replace left there, a user's, a folder a peer renamed to
// such a name): the Trash.
TEST_F(LocalFileSystemDelete, TheProgramsOwnTemporaryEntriesAreUnlinkedNotTrashed) {
    const std::string copy = ".quolvex-0123456789abcdef-";
    const struct {
        std::string name;
        bool folder;
        bool temporary;
    } cases[] = {
        {copy + "0123456789abcdef.part", false, false},
        {copy + "fedcba9876543210.part", true, false},
        {".quolvex-move-0123456789abcdef-Ab12Cd", false, false},
        {".quolvex-0123456789abcdef.old", false, false},
        {".quolvex-0123456789abcdef.part", false, false},
        {".quolvex-move-Ab12Cd", false, false},
        {".quolvex-notes.txt", false, false},
    };
    for (const auto& c : cases) {
        Run("rm -rf '" + dataHome.Path() + "/Trash'");
        const std::string path = temp.Bytes(c.name);
        if (c.folder) {
            ASSERT_EQ(Run("mkdir -p '" + path + "/inner' && echo x > '" + path + "/inner/f' && echo ok"), "ok\n");
            EXPECT_TRUE(fs->DeleteFolder(Base::String::FromUtf8(path))) << c.name;
        } else {
            Write(path, "partial");
            EXPECT_TRUE(fs->DeleteFile_(Base::String::FromUtf8(path))) << c.name;
        }
        EXPECT_FALSE(Exists(path)) << c.name;
        EXPECT_EQ(TrashList().find(c.name) != std::string::npos, !c.temporary) << c.name;
    }
    // A lost peer's partial file, created and never closed, goes the same way.
    Run("rm -rf '" + dataHome.Path() + "/Trash'");
    const Base::String staged = temp.Text(copy + "00000000000000ff.part");
    ASSERT_NE(fs->CreateFile_(staged, GENERIC_WRITE, 0, CREATE_ALWAYS, 0), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fs->DeleteCreatedFiles());
    EXPECT_FALSE(Exists(staged.ToUtf8()));
    EXPECT_EQ(TrashList(), "");
}

// A folder a copy made ahead of its turn and takes back is judged by what it is, not by
// the program's name it is given on the way out: made here and still empty, it goes;
// holding a file the user saved into it meanwhile (at the instant of the removal), that
// file goes to the Trash, nothing deleted, and the folder then goes. A folder this file
// system did not make, renamed by a peer to such a name and deleted, goes to the Trash
// whole.
TEST_F(LocalFileSystemDelete, AFolderTakenBackGoesOnlyWhileItHoldsNothingOfAnyoneElses) {
    struct Operation : CFileOperation {
        using CFileOperation::TakeBack;
    };
    class SavesAtTheRemoval : public CLocalFileSystem {
    public:
        std::function<void()> save;

    protected:
        int BeforeStep(Step step) override {
            if (step == Step::Unlink && save)
                std::exchange(save, nullptr)();
            return 0;
        }
    };
    const auto local = Base::MakeSmart<SavesAtTheRemoval>();
    const std::string empty = temp.Bytes("empty");
    ASSERT_TRUE(local->CreateFolder(Base::String::FromUtf8(empty)));
    Operation::TakeBack(local.get(), Base::String::FromUtf8(empty), true);
    EXPECT_EQ(Run("ls -A '" + temp.Path() + "'"), "") << "taken back";
    EXPECT_EQ(TrashList(), "");

    const std::string saved = temp.Bytes("saved");
    ASSERT_TRUE(local->CreateFolder(Base::String::FromUtf8(saved)));
    local->save = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path()))
            Write(entry.path().string() + "/letter.txt", "the user's");
    };
    Operation::TakeBack(local.get(), Base::String::FromUtf8(saved), true);
    EXPECT_EQ(Run("ls -A '" + temp.Path() + "'"), "");
    EXPECT_EQ(Run("find '" + dataHome.Path() + "/Trash/files' -name letter.txt -exec cat {} +"), "the user's");

    // A folder this file system did not make, with a user's file in it.
    Run("rm -rf '" + dataHome.Path() + "/Trash'");
    const std::string theirs = temp.Bytes("theirs");
    ASSERT_EQ(Run("mkdir '" + theirs + "' && echo mine > '" + theirs + "/f' && echo ok"), "ok\n");
    const Base::String renamed =
        CStagingNames::UnusedPath(local.get(), temp.Text(), CStagingNames::Kind::Part);
    ASSERT_TRUE(local->RenameFile(Base::String::FromUtf8(theirs), renamed));
    EXPECT_TRUE(local->DeleteFolder(renamed));
    EXPECT_EQ(Run("find '" + dataHome.Path() + "/Trash/files' -name f -exec cat {} +"), "mine\n");
}

} // namespace
} // namespace ZelvioLibTests
