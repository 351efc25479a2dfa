// Which Trash a deletion reaches: the one a rename from the entry's folder gets to, tried
// in order (the home Trash on the entry's file system, the top of the entry's own
// mount), never one chosen by the device number alone; and, where none can take the
// entry, a failure the user reads in words, with everything left where it was.
// trash-cli is the outside oracle of what the Trash holds and how it is put back.
#include "FileOperationFixture.h"
#include "InjectedCalls.h"
#include "PrivateMounts.h"

#include "base/CLog.h"
#include "zelviolib/operations/CDeleteDirectoryOperation.h"
#include "zelviolib/operations/CDeleteFileOperation.h"
#include "zelviolib/operations/CStagedFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

namespace fs = std::filesystem;

// A user who is not the test's, who owns what a stranger plants.
constexpr uid_t kStranger = 4321;

class TrashPlaces : public FileOperationTest {
protected:
    // A tmpfs standing for the file system of the home at homefs, with the user's home
    // folder (and data home) at homefs/user; false when mounts cannot be made.
    bool MountHome() {
        homeFs = temp.Bytes("homefs");
        fs::create_directories(homeFs);
        if (!mounts.Tmpfs(homeFs, "16m"))
            return false;
        SetDataHome(homeFs + "/user/.local/share");
        return true;
    }
    void SetDataHome(const std::string& folder) {
        fs::create_directories(folder);
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        share = folder;
    }
    // A folder made at path (with its parents), bound at mountPoint (made too).
    bool BindNew(const std::string& path, const std::string& mountPoint) {
        fs::create_directories(path);
        fs::create_directories(mountPoint);
        return mounts.Bind(path, mountPoint);
    }
    static std::string TrashOf(const std::string& top) { return top + "/.Trash-" + std::to_string(::geteuid()); }
    // A stick at `stick` whose top holds a .Trash-<uid> that another user planted: a link
    // to a folder of theirs.
    ::testing::AssertionResult MountStickWithPlantedTrash(const std::string& stick) {
        fs::create_directories(stick);
        if (!mounts.Tmpfs(stick, "4m"))
            return ::testing::AssertionFailure() << "cannot mount " << stick;
        fs::create_directories(stick + "/theirs");
        if (::chown((stick + "/theirs").c_str(), kStranger, kStranger) != 0 ||
            ::symlink((stick + "/theirs").c_str(), TrashOf(stick).c_str()) != 0 ||
            ::lchown(TrashOf(stick).c_str(), kStranger, kStranger) != 0)
            return ::testing::AssertionFailure() << "cannot plant the stranger's Trash: " << std::strerror(errno);
        return ::testing::AssertionSuccess();
    }
    // The record of `name` in the trash folder, or "" when there is none.
    static std::string Info(const std::string& trash, const std::string& name) {
        return Read(trash + "/info/" + name + ".trashinfo");
    }
    // The entry at path and all it holds.
    static std::string Listing(const std::string& path) {
        return Run("find '" + path + "' -printf '%y %p %s %u\\n' | sort");
    }

    PrivateMounts mounts;
    std::string homeFs;
    std::string share;
};

// The home's file system mounted a second time elsewhere (bound, as a container or a
// second mount point shows it): a rename from there into the home Trash answers
// EXDEV, though the device numbers match. Each entry goes instead to the Trash at the
// top of its own mount, recorded relative to it, where trash-list lists it by the path
// the user deleted and trash-restore puts it back; the home Trash keeps no record of it.
// The home Trash still takes what lies on the mount it is reached through (whichever
// that is), and the stranger's .Trash link at a top is never followed.
TEST_F(TrashPlaces, ADeletionGoesToTheTrashThatARenameFromItsFolderReaches) {
    if (!MountHome()) {
        if (MustRunEverything())
            FAIL() << "cannot mount (needs root)";
        GTEST_SKIP() << "cannot mount (needs root)";
    }
    const std::string bound = temp.Bytes("bound"), whole = temp.Bytes("whole"), shared = temp.Bytes("shared");
    const std::string strangers = homeFs + "/strangers";
    ASSERT_TRUE(BindNew(homeFs + "/projects", bound));
    ASSERT_TRUE(BindNew(homeFs + "/other", bound + "/nested"));
    ASSERT_TRUE(BindNew(homeFs, whole));
    const std::string homeBound = temp.Bytes("homebound"), homeShare = share;
    ASSERT_TRUE(BindNew(homeFs + "/user", homeBound));
    // Another user's sticky folder, and a .Trash link to it at the top of a shared folder.
    fs::create_directories(strangers);
    ASSERT_EQ(::chown(strangers.c_str(), kStranger, kStranger), 0);
    ASSERT_EQ(::chmod(strangers.c_str(), 01777), 0);
    ASSERT_TRUE(BindNew(homeFs + "/shared", shared));
    ASSERT_EQ(::symlink(strangers.c_str(), (shared + "/.Trash").c_str()), 0);
    const std::string homeTrash = homeFs + "/user/.local/share/Trash";
    struct Case {
        const char* what;
        std::string folder; // where the entry lies, as the user names it
        bool isFolder;
        std::string trash;    // the trash expected to take it
        std::string recorded; // its Path there
        bool homeRefuses = false; // a rename into the home Trash answers EXDEV
        std::string dataHome = {}; // where the home Trash is reached, when not on the home's own mount
    };
    const std::string boundShare = homeBound + "/.local/share";
    const Case cases[] = {
        {"a file in a bind mount of a folder of the home's file system", bound + "/docs", false, TrashOf(bound),
         "docs/a1"},
        {"a folder in a bind mount of a folder of it", bound + "/docs", true, TrashOf(bound), "docs/a2"},
        {"a file in a bind mount of all of it", whole + "/user/docs", false, TrashOf(whole), "user/docs/a3"},
        {"a file in a bind mount nested in another", bound + "/nested", false, TrashOf(bound + "/nested"), "a4"},
        {"a file below a top where a stranger planted a .Trash link", shared + "/docs", false, TrashOf(shared),
         "docs/a5"},
        {"a file on the home's own mount", homeFs + "/user/docs", false, homeTrash, homeFs + "/user/docs/a6"},
        {"a folder whose rename into the home Trash answers EXDEV (as an overlay's does)", homeFs + "/user/docs",
         true, TrashOf(homeFs), "user/docs/a7", true},
        {"a file on the mount through which alone the home Trash is reached", homeBound + "/docs", false,
         boundShare + "/Trash", homeBound + "/docs/a8", false, boundShare},
        {"a file on the home's own mount, the home Trash reached through another", homeFs + "/user/docs", false,
         TrashOf(homeFs), "user/docs/a9", false, boundShare},
    };
    for (const Case& c : cases) {
        SetDataHome(c.dataHome.empty() ? homeShare : c.dataHome);
        const std::string name = fs::path(c.recorded).filename();
        const std::string path = c.folder + "/" + name;
        fs::create_directories(c.folder);
        if (c.isFolder) {
            fs::create_directories(path + "/inner");
            Write(path + "/inner/leaf", "leaf of " + name);
        } else {
            Write(path, "content of " + name);
        }
        {
            const InjectedCalls::RenameGuard refuse([&](int toFolder, const char* to) {
                const std::string target = InjectedCalls::PathOf(toFolder) + "/" + to;
                return c.homeRefuses && target.find("/Trash/files/") != std::string::npos ? EXDEV : 0;
            });
            const Base::String text = Base::String::FromUtf8(path);
            EXPECT_TRUE(c.isFolder ? fs->DeleteFolder(text) : fs->DeleteFile_(text)) << c.what;
        }
        EXPECT_EQ(fs->GetLastError(), 0u) << c.what;
        EXPECT_FALSE(Exists(path)) << c.what;
        EXPECT_EQ(Read(c.trash + (c.isFolder ? "/files/" + name + "/inner/leaf" : "/files/" + name)),
                  (c.isFolder ? "leaf of " : "content of ") + name)
            << c.what;
        EXPECT_NE(Info(c.trash, name).find("\nPath=" + c.recorded + "\n"), std::string::npos)
            << c.what << ": " << Info(c.trash, name);
        if (c.trash != share + "/Trash") {
            EXPECT_EQ(Info(share + "/Trash", name), "") << c.what << ": a record left in the home Trash";
        }
        EXPECT_NE(TrashList().find(" " + path + "\n"), std::string::npos) << c.what << ":\n" << TrashList();
        EXPECT_EQ(Run("echo 0 | trash-restore '" + path + "' >/dev/null 2>&1; cat '" +
                      (c.isFolder ? path + "/inner/leaf" : path) + "'"),
                  (c.isFolder ? "leaf of " : "content of ") + name)
            << c.what << ": not put back";
    }
    EXPECT_TRUE(fs::is_empty(strangers)) << "the stranger's link was followed";
}

// Where the mount table cannot be read (no /proc, as in some sandboxes), the mount's top
// is guessed by the device alone and may be the top of another mount of the same file
// system: that one is passed over, and the top climbed to on the entry's own mount and
// device takes the entry, where trash-list (with the table) finds it.
TEST_F(TrashPlaces, WithoutTheMountTableTheTopOfTheEntrysOwnMountTakesIt) {
    if (!MountHome()) {
        if (MustRunEverything())
            FAIL() << "cannot mount (needs root)";
        GTEST_SKIP() << "cannot mount (needs root)";
    }
    // A folder of the home's file system bound inside that file system's own mount.
    const std::string bound = homeFs + "/bound";
    ASSERT_TRUE(BindNew(homeFs + "/projects", bound));
    fs::create_directories(bound + "/docs");
    const std::string path = bound + "/docs/report.txt";
    Write(path, "mine");
    const pid_t child = ::fork();
    if (child == 0) {
        const bool hidden = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                            ::mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") == 0;
        if (!hidden)
            ::_exit(2);
        CLocalFileSystem local;
        ::_exit(local.DeleteFile_(Base::String::FromUtf8(path)) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "cannot hide the mount table";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not deleted";
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(Read(TrashOf(bound) + "/files/report.txt"), "mine");
    EXPECT_NE(Info(TrashOf(bound), "report.txt").find("\nPath=docs/report.txt\n"), std::string::npos);
    EXPECT_FALSE(Exists(TrashOf(homeFs))) << "a Trash made where no rename reaches";
    EXPECT_NE(TrashList().find(" " + path + "\n"), std::string::npos) << TrashList();
}

// A stranger who may write a volume's top swaps the Trash folder for a link to a Trash
// of theirs while a deletion moves an entry into it: the entry goes into the folder that
// was checked (now elsewhere on the volume), never through the link.
TEST_F(TrashPlaces, ATrashSwappedForAStrangersLinkMeanwhileIsNotFollowed) {
    const std::string volume = temp.Bytes("volume");
    fs::create_directories(volume);
    if (!mounts.Tmpfs(volume, "4m")) {
        if (MustRunEverything())
            FAIL() << "cannot mount (needs root)";
        GTEST_SKIP() << "cannot mount (needs root)";
    }
    ASSERT_EQ(::chmod(volume.c_str(), 0777), 0);
    const std::string theirs = volume + "/theirs";
    fs::create_directories(theirs + "/files");
    fs::create_directories(theirs + "/info");
    ASSERT_EQ(Run("chown -R " + std::to_string(kStranger) + " '" + theirs + "' && chmod -R 0777 '" + theirs +
                  "' && echo ok"),
              "ok\n");
    const std::string path = volume + "/report.txt";
    Write(path, "mine");
    bool swapped = false;
    {
        const InjectedCalls::RenameGuard swap([&](int toFolder, const char* to) {
            const std::string folder = InjectedCalls::PathOf(toFolder);
            const std::string target = folder.empty() ? std::string(to) : folder + "/" + to;
            if (!swapped && target.rfind(TrashOf(volume) + "/files/", 0) == 0) {
                swapped = ::rename(TrashOf(volume).c_str(), (volume + "/moved").c_str()) == 0 &&
                          ::symlink(theirs.c_str(), TrashOf(volume).c_str()) == 0;
            }
            return 0;
        });
        EXPECT_TRUE(fs->DeleteFile_(Base::String::FromUtf8(path)));
    }
    ASSERT_TRUE(swapped) << "no move into the Trash";
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(Read(volume + "/moved/files/report.txt"), "mine");
    EXPECT_EQ(Run("find '" + theirs + "' -mindepth 2"), "") << "moved through the stranger's link";
}

// Where no Trash a rename reaches can take the entry, the deletion fails, the user reads
// why in words (the file window's prompt, as the sync log, says it through the same
// code), the entry stays where it was and no Trash keeps a record of it. Only a volume
// where no Trash can be made at all lets a deletion go for good (here read-only, so it
// fails too). A folder that holds the home Trash is refused, whichever mount it is
// reached through.
TEST_F(TrashPlaces, ADeletionNoTrashCanTakeFailsInWordsAndLeavesAllAsItWas) {
    if (!MountHome()) {
        if (MustRunEverything())
            FAIL() << "cannot mount (needs root)";
        GTEST_SKIP() << "cannot mount (needs root)";
    }
    // What the user reads where no Trash can take an entry, and nothing else does.
    const std::string refused = "The Trash cannot take it: ";
    const std::string homeShare = share;
    const std::string readOnly = temp.Bytes("readonly"), volume = temp.Bytes("volume");
    const std::string stick = temp.Bytes("stick"), layers = temp.Bytes("layers"), merged = temp.Bytes("merged");
    const std::string homeBound = temp.Bytes("homebound"), whole = temp.Bytes("whole");
    ASSERT_TRUE(BindNew(homeFs + "/locked", readOnly));
    Write(readOnly + "/a1", "kept");
    ASSERT_TRUE(mounts.ReadOnly(readOnly));
    fs::create_directories(volume);
    ASSERT_TRUE(mounts.Tmpfs(volume, "4m"));
    Write(volume + "/a2", "kept");
    ASSERT_TRUE(mounts.ReadOnly(volume));
    // A stick whose top holds a .Trash-<uid> that another user planted.
    ASSERT_TRUE(MountStickWithPlantedTrash(stick));
    Write(stick + "/a3", "kept");
    // An overlay whose lower layer holds a folder; the data home lies on the overlay too.
    fs::create_directories(layers);
    ASSERT_TRUE(mounts.Tmpfs(layers, "4m"));
    fs::create_directories(layers + "/lower/a4/inner");
    Write(layers + "/lower/a4/inner/leaf", "kept");
    fs::create_directories(layers + "/upper");
    fs::create_directories(layers + "/overlay-scratch");
    fs::create_directories(merged);
    ASSERT_TRUE(mounts.Overlay(layers + "/lower", layers + "/upper", layers + "/overlay-scratch", merged));
    ASSERT_TRUE(BindNew(homeFs + "/user", homeBound));
    ASSERT_TRUE(BindNew(homeFs, whole));
    struct Case {
        const char* what;
        std::string path;
        bool isFolder;
        std::string dataHome;
        std::string says;
    };
    const Case cases[] = {
        {"the home Trash only through another mount, the top of its own mount read-only", readOnly + "/a1", false,
         homeShare, refused},
        {"no home Trash on its file system, which is read-only", volume + "/a2", false, homeShare,
         "Read-only file system"},
        {"a stranger's link as the Trash at the top, no home Trash on its file system", stick + "/a3", false,
         homeShare, refused},
        {"a folder of an overlay's lower layer, the home Trash on the overlay", merged + "/a4", true,
         merged + "/share", refused},
        {"the home folder, the home Trash reached through a bind mount of it", homeFs + "/user", true,
         homeBound + "/.local/share", "Permission denied"},
        {"the home folder through a bind mount, the home Trash on the home's own mount", whole + "/user", true, homeShare,
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SetDataHome(c.dataHome);
        const std::string folder = fs::path(c.path).parent_path(), name = fs::path(c.path).filename();
        const std::string before = Listing(c.path);
        auto handler = Base::MakeSmart<ScriptedHandler>();
        const Base::SmartPtr<CFileOperation> deletion =
            c.isFolder ? Base::SmartPtr<CFileOperation>(Base::MakeSmart<CDeleteDirectoryOperation>(
                             Base::MakeSmart<CFolder>(Base::String::FromUtf8(folder), fs.get()),
                             Base::String::FromUtf8(name)))
                       : Base::MakeSmart<CDeleteFileOperation>(
                             Base::MakeSmart<CFolder>(Base::String::FromUtf8(folder), fs.get()),
                             Base::String::FromUtf8(name));
        EXPECT_NE(deletion->Execute(nullptr, nullptr, handler), Success) << c.what;
        EXPECT_EQ(handler->prompts.size(), 1u) << c.what;
        const std::string prompt =
            handler->prompts.empty() ? std::string() : Base::String(handler->prompts[0].c_str()).ToUtf8();
        EXPECT_EQ(prompt.rfind("Error deleting '" + c.path + " (on ", 0), 0u) << c.what << ": " << prompt;
        EXPECT_NE(prompt.find("'\n\n" + c.says), std::string::npos) << c.what << ": " << prompt;
        EXPECT_EQ(Listing(c.path), before) << c.what;
        EXPECT_EQ(TrashList(), "") << c.what;
    }
    EXPECT_TRUE(fs::is_empty(stick + "/theirs")) << "the stranger's link was followed";
    EXPECT_EQ(Run("find '" + merged + "' '" + homeFs + "' -name '*.trashinfo'"), "") << "a record left behind";
}

// A copy staged to replace a file whose old version no Trash can take (a stranger's
// link as the Trash at the top of a stick, no home Trash on its file system): the
// replace is refused, the old version stays at its name, and the copy, the program's
// own and changed since its last write by nothing but the replace's own renames, is
// deleted for good at once: no hidden copy waits in the user's folder for the next
// start, and no log line gives a bare number for a reason.
TEST_F(TrashPlaces, AReplaceNoTrashCanTakeLeavesNoCopyBehind) {
    if (!MountHome()) {
        if (MustRunEverything())
            FAIL() << "cannot mount (needs root)";
        GTEST_SKIP() << "cannot mount (needs root)";
    }
    const std::string stick = temp.Bytes("stick");
    ASSERT_TRUE(MountStickWithPlantedTrash(stick));
    Write(stick + "/report.txt", "old version");
    const std::string log = temp.Bytes("replace.log");
    Base::CLog::Instance().Close();
    ASSERT_TRUE(Base::CLog::Instance().Open(Base::String::FromUtf8(log), 0));
    DWORD error = 0;
    {
        CStagedFile copy(fs.get(), Base::String::FromUtf8(stick + "/report.txt"));
        const HANDLE handle = copy.Create(0);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(fs->WriteFile_(handle, "new version", 11, &written));
        EXPECT_TRUE(fs->CloseFile(handle));
        error = copy.Commit(FILE_ATTRIBUTE_ARCHIVE, true);
    }
    Base::CLog::Instance().Close();
    EXPECT_EQ(error, ERROR_TRASH_REFUSED);
    EXPECT_EQ(Read(stick + "/report.txt"), "old version");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(stick))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {".Trash-" + std::to_string(::geteuid()), "report.txt", "theirs"}))
        << "the copy stayed behind";
    const std::string said = Read(log);
    EXPECT_EQ(said.find(std::to_string(ERROR_TRASH_REFUSED)), std::string::npos) << said;
}

} // namespace
} // namespace ZelvioLibTests
