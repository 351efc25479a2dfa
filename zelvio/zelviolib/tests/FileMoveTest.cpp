/*
 * Moves, deletes and measures real files in a temporary folder, then compares what is on disk, in
 * the Trash and in the recorded progress and prompts with what the operation returned. Within a
 * volume a move is a rename worth one unit of progress; across volumes it is a copy followed by a
 * deletion, so its units also count bytes. Failures are injected by wrapping the real file system
 * in FaultyFileSystem or by hooking writes, while ScriptedHandler supplies the user's answers in
 * order. The tests across volumes need a tmpfs beside a disk folder and are skipped, or fail,
 * where none can be had.
 */
#include "FileOperationFixture.h"
#include "InjectedCalls.h"

#include "platform/Util.h"

#include "zelviolib/operations/CDeleteDirectoryOperation.h"
#include "zelviolib/operations/CDeleteFileOperation.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/operations/CFileOperationChecks.h"
#include "zelviolib/operations/CGetSizeOperation.h"
#include "zelviolib/operations/CMoveDirectoryOperation.h"
#include "zelviolib/operations/CMoveFileOperation.h"
#include "zelviolib/local/records/CFileMover.h"
#include "zelviolib/local/CUniqueFd.h"

#include <climits>
#include <fcntl.h>
#include <fstream>
#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>

namespace ZelvioLibTests {
namespace {

constexpr long kTmpfsMagic = 0x01021994;

class FileMove : public FileOperationTest {
protected:
    // The file's info is read through the real fs even when a faulty file system is passed, so
    // injected failures strike the operation and not its preparation.
    Base::SmartPtr<CMoveFileOperation> MoveFile(const std::string& sourceFolder, const std::string& name,
                                                const std::string& destFolder, IFileSystem* fileSystem = nullptr) {
        IFileSystem* used = fileSystem != nullptr ? fileSystem : fs.get();
        return Base::MakeSmart<CMoveFileOperation>(Base::MakeSmart<CFolder>(Base::String::FromUtf8(sourceFolder), used),
                                                   fs->GetFileInfo(Base::String::FromUtf8(sourceFolder + "/" + name)),
                                                   Base::MakeSmart<CFolder>(Base::String::FromUtf8(destFolder), used),
                                                   Base::String::FromUtf8(name));
    }
    Base::SmartPtr<CMoveDirectoryOperation> MoveFolder(const std::string& sourceFolder, const std::string& name,
                                                       const std::string& destFolder,
                                                       IFileSystem* fileSystem = nullptr) {
        IFileSystem* used = fileSystem != nullptr ? fileSystem : fs.get();
        return Base::MakeSmart<CMoveDirectoryOperation>(
            Base::MakeSmart<CFolder>(Base::String::FromUtf8(sourceFolder), used), Base::String::FromUtf8(name),
            Base::MakeSmart<CFolder>(Base::String::FromUtf8(destFolder), used), Base::String::FromUtf8(name));
    }
    Base::SmartPtr<CFolder> At(const std::string& path) {
        return Base::MakeSmart<CFolder>(Base::String::FromUtf8(path), fs.get());
    }
};

// A tmpfs volume: mounted inside the test folder in a mount namespace of this
// process (root), else a folder in /dev/shm.
class FileMoveAcrossVolumes : public FileMove {
protected:
    // Leaves ram pointing at a tmpfs folder, either mounted or made in /dev/shm, and makes "disk"
    // in the temporary folder as the other volume. A skip or failure here keeps the test body from
    // running, but TearDown still runs, so it has to cope with a half-finished setup.
    void SetUp() override {
        FileMove::SetUp();
        ram = temp.Bytes("ram");
        MakeFolder(ram);
        // The order matters: the process gets its own mount namespace, then every mount in it is
        // made private, and just then is the tmpfs mounted. Without the private step the new mount
        // could spread to the rest of the system. Without the needed rights the chain stops and
        // /dev/shm is tried.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", ram.c_str(), "tmpfs", 0, "size=16m") == 0) {
            mounted = true;
        } else {
            // mkdtemp replaces the X characters in place, so this string holds the real folder
            // name afterwards.
            std::string pattern = "/dev/shm/zelviolib-XXXXXX";
            struct statfs info {};
            if (::statfs("/dev/shm", &info) != 0 || info.f_type != kTmpfsMagic ||
                ::mkdtemp(pattern.data()) == nullptr) {
                // Where every test has to run, a missing tmpfs is a failure and not a silent skip.
                if (MustRunEverything())
                    FAIL() << "no tmpfs to move from: cannot mount one and /dev/shm is not one";
                GTEST_SKIP() << "no tmpfs to move from: cannot mount one and /dev/shm is not one";
            }
            ram = pattern;
        }
        // Whichever way ram was obtained, its type is confirmed, since on a single volume the
        // moves below would be renames and prove nothing about copying.
        struct statfs info {};
        ASSERT_EQ(::statfs(ram.c_str(), &info), 0);
        ASSERT_EQ(info.f_type, kTmpfsMagic);
        ASSERT_EQ(::statfs(temp.Path().c_str(), &info), 0);
        if (info.f_type == kTmpfsMagic)
            GTEST_SKIP() << "the temporary folder is itself on a tmpfs; no disk folder to move to";
        MakeFolder(temp.Bytes("disk"));
    }
    void TearDown() override {
        // The mount lies inside the temporary folder, so it is detached before the base class
        // tears down. MNT_DETACH works even while something still has it open. The prefix test
        // limits the rm to a folder made in /dev/shm: if mkdtemp failed, ram still names the
        // folder under temp.
        if (mounted)
            ::umount2(ram.c_str(), MNT_DETACH);
        else if (!ram.empty() && ram.rfind("/dev/shm/", 0) == 0)
            Run("rm -rf '" + ram + "'");
        FileMove::TearDown();
    }

    std::string ram;
    bool mounted = false;
};

TEST_F(FileMoveAcrossVolumes, ATmpfsFolderIsAnotherVolume) {
    MakeFolder(temp.Bytes("disk/inner"));
    EXPECT_FALSE(CFileOperationChecks::IsSameVolume(At(ram), At(temp.Bytes("disk"))));
    EXPECT_TRUE(CFileOperationChecks::IsSameVolume(At(temp.Bytes("disk/inner")), At(temp.Bytes("disk"))));
    // A path that does not exist yet still gets an answer, the same one as the existing folder
    // above it.
    EXPECT_TRUE(CFileOperationChecks::IsSameVolume(At(temp.Bytes("disk/not-yet")), At(temp.Path())));
}

TEST_F(FileMoveAcrossVolumes, MovesCopyThenDeleteAndReserveTheSpace) {
    // The file's time has a quarter second in it, so a copy that kept whole seconds could be told
    // apart. Hashes and time are taken before the move, because the source is gone after it.
    ASSERT_EQ(Run("cd '" + ram +
                  "' && head -c 200000 /dev/urandom > file && touch -d @1500000000.25 file && "
                  "mkdir -p tree/sub && printf a > tree/one && head -c 5000 /dev/urandom > tree/sub/two && echo ok"),
              "ok\n");
    const std::string fileSum = Sha256(ram + "/file");
    const std::string fileTime = MTime(ram + "/file");
    const std::string treeSums = Run("cd '" + ram + "/tree' && find . -type f -exec sha256sum {} + | sort");

    auto move = MoveFile(ram, "file", temp.Bytes("disk"));
    std::uint64_t units = 0;
    auto estimator = Base::MakeSmart<CDiskSpaceEstimator>();
    ASSERT_EQ(move->PerformEstimation(units, estimator), 1);
    EXPECT_EQ(units, 200001u) << "the copy's bytes and the deletion";
    auto progress = Base::MakeSmart<RecordingProgress>();
    EXPECT_EQ(move->Execute(progress, nullptr, nullptr), Success);
    // The total announced while executing equals the estimate, so progress can end exactly at its
    // full length.
    EXPECT_EQ(progress->total, 200001u);
    EXPECT_FALSE(Exists(ram + "/file"));
    EXPECT_EQ(Sha256(temp.Bytes("disk/file")), fileSum);
    EXPECT_EQ(MTime(temp.Bytes("disk/file")), fileTime);

    auto folderMove = MoveFolder(ram, "tree", temp.Bytes("disk"));
    ASSERT_EQ(folderMove->PerformEstimation(units, nullptr), 1);
    // 1 byte for tree/one, 5000 for tree/sub/two and 1 for the deletion make 5002. The variable
    // still held 200001, so the estimate overwrites it and does not add to it.
    EXPECT_EQ(units, 5002u);
    EXPECT_EQ(folderMove->Execute(nullptr, nullptr, nullptr), Success);
    EXPECT_FALSE(Exists(ram + "/tree"));
    EXPECT_EQ(Run("cd '" + temp.Bytes("disk/tree") + "' && find . -type f -exec sha256sum {} + | sort"), treeSums);
}

// A failed copy answered Skip keeps the source, for a file and for a folder.
TEST_F(FileMoveAcrossVolumes, AFailedMoveThenSkipKeepsTheSource) {
    ASSERT_EQ(Run("cd '" + ram +
                  "' && printf payload > file && mkdir tree && printf a > tree/a && printf b > tree/b && "
                  "echo ok"),
              "ok\n");
    auto faulty = Base::MakeSmart<FaultyFileSystem>(fs.get());
    // Every read fails, so a copy can be started but gets no content.
    faulty->failRead = [](HANDLE) { return true; };
    auto handler = Base::MakeSmart<ScriptedHandler>();
    // One Skip for the single file and one for each of tree/a and tree/b, which gives the three
    // prompts counted below. A skipped file does not end the folder's move: the next one is still
    // tried.
    handler->actions = {ErrorActionSkip, ErrorActionSkip, ErrorActionSkip};
    EXPECT_EQ(MoveFile(ram, "file", temp.Bytes("disk"), faulty)->Execute(nullptr, nullptr, handler), Skipped);
    EXPECT_EQ(Read(ram + "/file"), "payload");
    EXPECT_EQ(MoveFolder(ram, "tree", temp.Bytes("disk"), faulty)->Execute(nullptr, nullptr, handler), Skipped);
    EXPECT_EQ(Read(ram + "/tree/a"), "a");
    EXPECT_EQ(Read(ram + "/tree/b"), "b");
    EXPECT_EQ(handler->prompts.size(), 3u);
    // The destination folder itself remains, but neither the single file nor the two inside the
    // tree left a partial copy.
    EXPECT_EQ(Listing(temp.Bytes("disk")), "./tree\n") << "nothing half-copied is left";
}

// A move across volumes removes its source only while it still is the file it
// copied, unchanged: a version saved anew (written beside and renamed over, as editors
// save) or changed in place while the copy was made stays, and so does the copy.
TEST_F(FileMoveAcrossVolumes, ASourceChangedDuringTheMoveStaysWithItsCopy) {
    // The meanwhile step acts on the source during the move; error is the errno value expected
    // back.
    struct Case {
        const char* what;
        std::function<void(const std::string& source)> meanwhile;
        int error;
        const char* atSource; // null: removed
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, 0, nullptr},
        {"saved anew",
         [](const std::string& source) {
             // The rename puts a different file under the old name, so the name alone cannot show
             // that the source was replaced; its identity has to be compared. Appending, in the
             // next case, keeps the identity and changes the content.
             Write(source + ".tmp", "saved anew");
             ::rename((source + ".tmp").c_str(), source.c_str());
         },
         EBUSY, "saved anew"},
        {"changed in place", [](const std::string& source) { std::ofstream(source, std::ios::app) << " and more"; },
         EBUSY, "copied and more"},
    };
    for (const Case& c : cases) {
        // Each round starts afresh. The copy from the round before has to go, because a taken
        // destination name ends the move with EEXIST, and the source is written again because it
        // was moved away or changed.
        const std::string source = ram + "/report.txt";
        const std::string dest = temp.Bytes("disk/report.txt");
        ::unlink(dest.c_str());
        Write(source, "copied");
        CUniqueFd from(::open(ram.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        CUniqueFd to(::open(temp.Bytes("disk").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The callback runs once the content has been read, which is why the destination holds
        // "copied" in all three cases, even where the source has changed. Its return of 0 lets the
        // move go on to the decision about removing the source.
        EXPECT_EQ(CFileMover::MoveAcrossVolumes(from.get(), "report.txt", to.get(), "report.txt", temp.Bytes("disk"),
                                                [&](const FileIdentity&) {
                                                    c.meanwhile(source);
                                                    return 0;
                                                }),
                  c.error)
            << c.what;
        EXPECT_EQ(Read(dest), "copied") << c.what;
        if (c.atSource != nullptr)
            EXPECT_EQ(Read(source), c.atSource) << c.what;
        else
            EXPECT_FALSE(Exists(source)) << c.what;
    }
}

// A copy that cannot go into place is removed as the copy it wrote: whatever took its
// temporary name meanwhile stays, as do the source and what already stood at the
// destination.
TEST_F(FileMove, ACopyThatFailsTakesOnlyItselfAway) {
    const std::string folder = temp.Bytes("folder");
    MakeFolder(folder);
    Write(folder + "/source.txt", "moved");
    Write(folder + "/taken.txt", "already here");
    std::string copyName;
    // The hook sees each write's descriptor and finds the file's path through /proc/self/fd.
    // readlink adds no terminating zero, so the string is built from the returned length, and a
    // failure gives an empty path that matches nothing. Once copyName is set the hook does nothing
    // more, so the swap happens a single time.
    const InjectedCalls::WriteGuard swap([&](int fd) {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string written(target, length > 0 ? length : 0);
        if (!copyName.empty() || written.find("/.quolvex-move-") == std::string::npos)
            return 0;
        // Someone renames the copy away and puts a file of theirs under its name.
        copyName = written;
        ::rename(copyName.c_str(), (folder + "/renamed copy").c_str());
        Write(copyName, "someone else's");
        return 0;
    });
    CUniqueFd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Both descriptors name the same folder, yet calling the function directly still makes a copy.
    // It fails at the last step, when the finished copy is to take a name that already exists.
    EXPECT_EQ(CFileMover::MoveAcrossVolumes(at.get(), "source.txt", at.get(), "taken.txt", folder), EEXIST);
    // Proves that the swap took place; otherwise the checks below would pass without testing
    // anything.
    ASSERT_FALSE(copyName.empty());
    EXPECT_EQ(Read(copyName), "someone else's");
    EXPECT_EQ(Read(folder + "/source.txt"), "moved");
    EXPECT_EQ(Read(folder + "/taken.txt"), "already here");
}

TEST_F(FileMove, WithinAVolumeTheFileIsRenamed) {
    MakeFolder(temp.Bytes("out"));
    Write(temp.Bytes("file"), "new");
    Write(temp.Bytes("out/file"), "old");
    std::uint64_t units = 0;
    auto estimator = Base::MakeSmart<CDiskSpaceEstimator>();
    ASSERT_EQ(MoveFile(temp.Path(), "file", temp.Bytes("out"))->PerformEstimation(units, estimator), 1);
    // A rename costs one unit whatever the file's size, and the estimator finds enough free space.
    EXPECT_EQ(units, 1u);
    Base::String message;
    EXPECT_EQ(estimator->CheckFreeSpace(message), 1);

    // A rename that fails, answered Skip: both files stay as they were.
    auto faulty = Base::MakeSmart<FaultyFileSystem>(fs.get());
    // The old file steps aside and back; the moved file's rename fails.
    const std::u16string moved(temp.Text("file").View());
    // Matching on the source path lets the renames of the old file through, both out of the way
    // and back again, so the restoring step is tested too.
    faulty->failRename = [&](const std::u16string& from, const std::u16string&) { return from == moved; };
    auto handler = Base::MakeSmart<ScriptedHandler>();
    // The handler serves two moves onto a taken name, this failing one and the successful one
    // below, with one Yes for each.
    handler->answers = {Yes, Yes};
    handler->actions = {ErrorActionSkip};
    EXPECT_EQ(MoveFile(temp.Path(), "file", temp.Bytes("out"), faulty)->Execute(nullptr, nullptr, handler), Skipped);
    EXPECT_EQ(Read(temp.Bytes("file")), "new");
    EXPECT_EQ(Read(temp.Bytes("out/file")), "old");
    EXPECT_EQ(Listing(temp.Bytes("out")), "./file\n");
    // The overwrite question is not among the prompts; the one entry is the error. Its text ends
    // with the message for ERROR_ACCESS_DENIED, the code the faulty file system reports when none
    // is set.
    ASSERT_EQ(handler->prompts.size(), 1u);
    const Base::String computer = fs->GetComputerName();
    EXPECT_EQ(handler->prompts[0], (Base::String::Format(u"Error moving '%s (on %s)' to '%s (on %s)'\n\n",
                                                         temp.Text("file"), computer, temp.Text("out/file"), computer) +
                                    Platform::CUtil::GetErrorMessage(ERROR_ACCESS_DENIED))
                                       .View());

    // Answered Yes, the file takes the name; the replaced one goes to the Trash.
    auto progress = Base::MakeSmart<RecordingProgress>();
    EXPECT_EQ(MoveFile(temp.Path(), "file", temp.Bytes("out"))->Execute(progress, nullptr, handler), Success);
    EXPECT_EQ(progress->total, 1u);
    EXPECT_FALSE(Exists(temp.Bytes("file")));
    EXPECT_EQ(Read(temp.Bytes("out/file")), "new");
    EXPECT_EQ(Listing(temp.Bytes("out")), "./file\n");
    // The replaced content is looked for in the Trash under dataHome, so overwriting can be
    // undone.
    EXPECT_EQ(Run("find '" + dataHome.Path() + "/Trash/files' -type f -exec cat {} +"), "old");
}

// The link is not carried over, so removing the source would lose it. The files are therefore
// copied into the existing folder, the source is left complete, and the result is Skipped and not
// Success.
TEST_F(FileMove, AFolderWithLinksIsMergedAndItsSourceKept) {
    ASSERT_EQ(Run("cd '" + temp.Path() +
                  "' && mkdir -p src/sub out/src && printf a > src/a && printf b > src/sub/b && "
                  "ln -s a src/link && echo ok"),
              "ok\n");
    auto handler = Base::MakeSmart<ScriptedHandler>();
    handler->answers = {Yes};
    EXPECT_EQ(MoveFolder(temp.Path(), "src", temp.Bytes("out"))->Execute(nullptr, nullptr, handler), Skipped);
    EXPECT_EQ(Listing(temp.Bytes("out")), "./src\n./src/a\n./src/sub\n./src/sub/b\n");
    EXPECT_EQ(Listing(temp.Bytes("src")), "./a\n./link\n./sub\n./sub/b\n") << "the source stays whole";

    // Without links and without a folder in the way, a rename.
    Run("rm '" + temp.Bytes("src/link") + "' && rm -r '" + temp.Bytes("out/src") + "'");
    // With the link and the folder in the way both removed, the whole tree moves as one unit
    // although it holds two files. No handler is passed, as there is nothing to ask.
    auto progress = Base::MakeSmart<RecordingProgress>();
    EXPECT_EQ(MoveFolder(temp.Path(), "src", temp.Bytes("out"))->Execute(progress, nullptr, nullptr), Success);
    EXPECT_EQ(progress->total, 1u);
    EXPECT_FALSE(Exists(temp.Bytes("src")));
    EXPECT_EQ(Listing(temp.Bytes("out")), "./src\n./src/a\n./src/sub\n./src/sub/b\n");
}

// Where the volumes were misjudged (the peer's are known only by its drives), the
// file system's refusal to rename across devices turns the move into a copy.
TEST_F(FileMove, ARenameRefusedAcrossDevicesCopiesInstead) {
    ASSERT_EQ(Run("cd '" + temp.Path() + "' && mkdir -p src/sub out && printf b > src/sub/b && echo ok"), "ok\n");
    auto faulty = Base::MakeSmart<FaultyFileSystem>(fs.get());
    faulty->code = ERROR_NOT_SAME_DEVICE;
    const std::u16string folder(temp.Text("src").View());
    // Just the rename of the folder itself is refused; its contents are not affected.
    faulty->failRename = [&](const std::u16string& from, const std::u16string&) { return from == folder; };
    auto handler = Base::MakeSmart<ScriptedHandler>();
    EXPECT_EQ(MoveFolder(temp.Path(), "src", temp.Bytes("out"), faulty)->Execute(nullptr, nullptr, handler), Success);
    // This refusal is handled inside the operation, so the user sees no error and the source is
    // removed after copying.
    EXPECT_TRUE(handler->prompts.empty());
    EXPECT_FALSE(Exists(temp.Bytes("src")));
    EXPECT_EQ(Listing(temp.Bytes("out")), "./src\n./src/sub\n./src/sub/b\n");
}

TEST_F(FileMove, DeletionsReachTheTrash) {
    ASSERT_EQ(Run("cd '" + temp.Path() +
                  "' && mkdir -p folder/sub && printf x > folder/sub/x && printf y > file && "
                  "echo ok"),
              "ok\n");
    // A refusal prompts; Retry ticks again and succeeds.
    auto faulty = Base::MakeSmart<FaultyFileSystem>(fs.get());
    int refusals = 1;
    // The counter is 1 at the first call, which is refused, and 0 at the second, which goes
    // through.
    faulty->failDelete = [&](const std::u16string&) { return refusals-- > 0; };
    auto handler = Base::MakeSmart<ScriptedHandler>();
    handler->actions = {ErrorActionRetry};
    auto progress = Base::MakeSmart<RecordingProgress>();
    auto deletion = Base::MakeSmart<CDeleteFileOperation>(Folder("", faulty), u"file");
    EXPECT_EQ(deletion->Execute(progress, nullptr, handler), Success);
    // One tick for the refused attempt and one for the retry.
    EXPECT_EQ(progress->ticks, 2);
    ASSERT_EQ(handler->prompts.size(), 1u);
    // The prompt is compared up to "(on ", since the computer's name follows.
    EXPECT_EQ(handler->prompts[0].find(Base::String::Format(u"Error deleting '%s (on ", temp.Text("file")).View()), 0u);
    EXPECT_EQ(Base::MakeSmart<CDeleteDirectoryOperation>(Folder(), u"folder")->Execute(nullptr, nullptr, nullptr),
              Success);
    EXPECT_EQ(Listing(temp.Path()), "");
    // The trash list is searched for the original paths, so both items remain traceable to where
    // they were. The folder goes in as a whole, with its content.
    const std::string trash = TrashList();
    EXPECT_NE(trash.find(temp.Bytes("file")), std::string::npos) << trash;
    EXPECT_NE(trash.find(temp.Bytes("folder")), std::string::npos) << trash;
}

TEST_F(FileMove, SizeCountsFilesAndFoldersButNotLinks) {
    ASSERT_EQ(Run("cd '" + temp.Path() +
                  "' && mkdir -p top/a top/b && printf 1 > top/f1 && printf 22 > top/f2 && "
                  "printf 333 > top/a/f3 && printf 4444 > top/b/f4 && printf 55555 > top/b/f5 && ln -s f1 top/link && "
                  "ln -s ../top top/a/loop && printf 666666 > single && echo ok"),
              "ok\n");
    // Each list has one path that exists and one that does not; a missing path adds nothing and
    // does not make the operation fail, even without a handler.
    auto folders = Base::MakeSmart<CGetSizeOperation::PathList>();
    folders->Add(temp.Text("top"));
    folders->Add(temp.Text("missing"));
    auto files = Base::MakeSmart<CGetSizeOperation::PathList>();
    files->Add(temp.Text("single"));
    files->Add(temp.Text("gone"));
    auto count = Base::MakeSmart<CGetSizeOperation>(fs.get(), folders, files);
    auto progress = Base::MakeSmart<RecordingProgress>();
    EXPECT_EQ(count->Execute(progress, nullptr, nullptr), Success);
    // The folders are top, top/a and top/b, so the starting folder counts itself. The files are f1
    // to f5 and single, and their sizes 1+2+3+4+5+6 make 21 bytes. The two links add to none of
    // the three results.
    EXPECT_EQ(count->get_FolderCount(), 3);
    EXPECT_EQ(count->get_FileCount(), 6);
    EXPECT_EQ(count->get_TotalSize(), 21u);
    // The amount of work is not known beforehand, so counting reports through text and not through
    // ticks.
    EXPECT_EQ(progress->ticks, 0);
    ASSERT_FALSE(progress->texts.empty());
    // The text starts with the file count, then the folder count.
    EXPECT_EQ(progress->texts.back().substr(0, 4), u"6|3|") << "the last counts are always reported";
}

} // namespace
} // namespace ZelvioLibTests
