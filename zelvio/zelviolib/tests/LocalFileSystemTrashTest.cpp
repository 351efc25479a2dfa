#include "InjectedCalls.h"
#include "LocalFixture.h"

#include "zelviolib/model/CFileTime.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/local/records/CTrash.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

using LocalFileSystemTrash = LocalFixture;

TEST_F(LocalFileSystemTrash, CreatedFilesLeftOpenGoToTheTrash) {
    const HANDLE left = fs->CreateFile_(temp.Text("half written"), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(left, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(fs->WriteFile_(left, "part", 4, &written));
    // Files opened otherwise, or closed, are the caller's and stay.
    Write(temp.Bytes("opened"), "kept");
    const HANDLE opened = fs->CreateFile_(temp.Text("opened"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    const HANDLE closed = fs->CreateFile_(temp.Text("finished"), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_TRUE(fs->CloseFile(closed));

    EXPECT_TRUE(fs->DeleteCreatedFiles());
    EXPECT_FALSE(Exists(temp.Bytes("half written")));
    EXPECT_TRUE(Exists(temp.Bytes("finished")));
    EXPECT_EQ(Read(temp.Bytes("opened")), "kept");
    EXPECT_FALSE(fs->CloseFile(left)) << "closed by the clean-up";
    EXPECT_TRUE(fs->CloseFile(opened));
    EXPECT_EQ(Read(dataHome.Bytes("Trash/files/half written")), "part");
    // trash-cli sees it, with its original place.
    const std::string listing = TrashList();
    EXPECT_NE(listing.find(temp.Bytes("half written")), std::string::npos) << listing;
    EXPECT_EQ(listing.find("finished"), std::string::npos) << listing;
    // A second clean-up has nothing left to do.
    EXPECT_TRUE(fs->DeleteCreatedFiles());
}

TEST_F(LocalFileSystemTrash, DeletionsGoToTheTrashWithTheirRecords) {
    Write(temp.Bytes("same"), "first");
    ::mkdir(temp.Bytes("tree").c_str(), 0700);
    Write(temp.Bytes("tree/leaf"), "leaf");
    const std::string odd = "odd name \xff%.txt";
    Write(temp.Bytes(odd), "odd");
    EXPECT_TRUE(fs->DeleteFile_(temp.Text("same")));
    EXPECT_EQ(fs->GetLastError(), 0u);
    Write(temp.Bytes("same"), "second");
    EXPECT_TRUE(fs->DeleteFile_(temp.Text("same")));
    EXPECT_TRUE(fs->DeleteFolder(temp.Text("tree")));
    EXPECT_TRUE(fs->DeleteFile_(temp.Text(odd)));
    EXPECT_FALSE(Exists(temp.Bytes("same")));
    EXPECT_FALSE(Exists(temp.Bytes("tree")));
    // Both versions of "same" are kept under names of their own.
    EXPECT_EQ(Read(dataHome.Bytes("Trash/files/same")), "first");
    EXPECT_EQ(Read(dataHome.Bytes("Trash/files/same_1")), "second");
    EXPECT_EQ(Read(dataHome.Bytes("Trash/files/tree/leaf")), "leaf");
    const std::string info = Read(dataHome.Bytes("Trash/info/" + odd + ".trashinfo"));
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("odd%20name%20%FF%25.txt\nDeletionDate="), std::string::npos) << info;
    const std::string listing = TrashList();
    EXPECT_NE(listing.find(temp.Bytes("tree")), std::string::npos) << listing;
    EXPECT_NE(listing.find(temp.Bytes("same")), std::string::npos) << listing;
}

// A deletion killed between writing its Trash record and moving the file leaves the
// record alone; the next deletion of that file takes that record, so the Trash holds
// the file once, with its record, and no record without its file. A record of that
// name for another path (whose file another program may be moving right now) is never
// taken nor removed.
TEST_F(LocalFileSystemTrash, ARecordLeftByAKilledDeletionIsTakenByTheNext) {
    const std::string trash = dataHome.Bytes("Trash");
    ASSERT_EQ(Run("mkdir -p '" + trash + "/info' '" + trash + "/files' && echo ok"), "ok\n");
    const std::string foreign = "[Trash Info]\nPath=/elsewhere/other\nDeletionDate=2026-01-01T00:00:00\n";
    Write(trash + "/info/other.trashinfo", foreign);
    for (const std::string name : {"doc", "other"}) {
        Write(temp.Bytes(name), "mine: " + name);
        const pid_t child = ::fork();
        if (child == 0) {
            const InjectedCalls::RenameGuard kill([](int toFolder, const char* to) {
                if ((InjectedCalls::PathOf(toFolder) + "/" + to).find("/Trash/files/") != std::string::npos)
                    ::_exit(0);
                return 0;
            });
            fs->DeleteFile_(temp.Text(name));
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": no stop at the move";
        ASSERT_EQ(Read(temp.Bytes(name)), "mine: " + name);
        EXPECT_TRUE(fs->DeleteFile_(temp.Text(name))) << name;
        EXPECT_FALSE(Exists(temp.Bytes(name))) << name;
    }
    EXPECT_EQ(Run("cd '" + trash + "/files' && ls"), "doc\nother_1\n");
    EXPECT_EQ(Run("cd '" + trash + "/info' && ls"), "doc.trashinfo\nother.trashinfo\nother_1.trashinfo\n");
    EXPECT_EQ(Read(trash + "/files/doc"), "mine: doc");
    EXPECT_EQ(Read(trash + "/files/other_1"), "mine: other");
    EXPECT_NE(Read(trash + "/info/other_1.trashinfo").find("\nPath=" + temp.Bytes("other") + "\n"),
              std::string::npos);
    EXPECT_EQ(Read(trash + "/info/other.trashinfo"), foreign);
}

// Two versions trashed under one recorded path at once (a put-back at a start beside
// a deletion of the same name): the second comes while the first holds its record and
// has not moved its entry yet. Neither takes the other's record, and each entry keeps
// its own: trash-list lists both.
TEST_F(LocalFileSystemTrash, TwoTrashingsOfOnePathAtOnceKeepARecordEach) {
    const std::string trash = dataHome.Bytes("Trash");
    const std::string recorded = temp.Bytes("report.txt");
    Write(temp.Bytes("first"), "first version");
    Write(temp.Bytes("second"), "second version");
    const CTrash homeTrash(trash);
    bool interleaved = false;
    int second = -1;
    {
        const InjectedCalls::RenameGuard atTheMove([&](int toFolder, const char* to) {
            if (!interleaved &&
                (InjectedCalls::PathOf(toFolder) + "/" + to).find("/Trash/files/") != std::string::npos) {
                interleaved = true;
                bool usable = true;
                second = homeTrash.MoveToTrash(temp.Bytes("second"), usable, recorded);
            }
            return 0;
        });
        bool usable = true;
        EXPECT_EQ(homeTrash.MoveToTrash(temp.Bytes("first"), usable, recorded), 0);
    }
    ASSERT_TRUE(interleaved) << "no move into the Trash";
    EXPECT_EQ(second, 0);
    EXPECT_EQ(Run("cd '" + trash + "/files' && ls"), "report.txt\nreport.txt_1\n");
    EXPECT_EQ(Run("cd '" + trash + "/info' && ls"), "report.txt.trashinfo\nreport.txt_1.trashinfo\n");
    EXPECT_EQ(Read(trash + "/files/report.txt") + "," + Read(trash + "/files/report.txt_1"),
              "first version,second version");
    const std::string listing = TrashList();
    std::size_t listed = 0;
    for (std::size_t at = listing.find(" " + recorded + "\n"); at != std::string::npos;
         at = listing.find(" " + recorded + "\n", at + 1))
        ++listed;
    EXPECT_EQ(listed, 2u) << listing;
}

TEST_F(LocalFileSystemTrash, WithoutATrashDeletionIsPermanent) {
    // A trash home that cannot be made (a file in the way) leaves permanent deletion.
    Write(dataHome.Bytes("Trash"), "not a folder");
    Write(temp.Bytes("f"), "x");
    ::mkdir(temp.Bytes("d").c_str(), 0700);
    Write(temp.Bytes("d/inner"), "y");
    EXPECT_TRUE(fs->DeleteFile_(temp.Text("f")));
    EXPECT_TRUE(fs->DeleteFolder(temp.Text("d")));
    EXPECT_FALSE(Exists(temp.Bytes("f")));
    EXPECT_FALSE(Exists(temp.Bytes("d")));
    EXPECT_FALSE(fs->DeleteFile_(temp.Text("f")));
    EXPECT_EQ(fs->GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(LocalFileSystemTrash, RenamesNeverReplace) {
    Write(temp.Bytes("a"), "A");
    Write(temp.Bytes("b"), "B");
    EXPECT_FALSE(fs->RenameFile(temp.Text("a"), temp.Text("b")));
    EXPECT_EQ(fs->GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read(temp.Bytes("a")), "A");
    EXPECT_EQ(Read(temp.Bytes("b")), "B");
    ::mkdir(temp.Bytes("d").c_str(), 0700);
    EXPECT_FALSE(fs->RenameFile(temp.Text("a"), temp.Text("d")));
    EXPECT_EQ(fs->GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(fs->RenameFile(temp.Text("missing"), temp.Text("c")));
    EXPECT_EQ(fs->GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs->RenameFile(temp.Text("a"), temp.Text("no/c")));
    EXPECT_EQ(fs->GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(fs->RenameFile(temp.Text("a"), temp.Text("d/a")));
    EXPECT_EQ(fs->GetLastError(), 0u);
    EXPECT_EQ(Read(temp.Bytes("d/a")), "A");
    EXPECT_TRUE(fs->RenameFile(temp.Text("d"), temp.Text("e")));
    EXPECT_EQ(Read(temp.Bytes("e/a")), "A");
}

// /dev/shm is a volume of its own (tmpfs): a file moved there is copied, and the
// original deleted only once the copy is complete; a folder is not moved.
TEST_F(LocalFileSystemTrash, MovesAcrossVolumesCopyThenDelete) {
    struct stat shm {};
    struct stat here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(temp.Path().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        if (MustRunEverything())
            FAIL() << "no second writable volume at /dev/shm";
        GTEST_SKIP() << "no second writable volume at /dev/shm";
    }
    char pattern[] = "/dev/shm/zelviolib-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string away = pattern;
    Write(temp.Bytes("file"), std::string(3 << 20, 'z'));
    ::chmod(temp.Bytes("file").c_str(), 0750);
    const auto before = fs->GetFileInfo(temp.Text("file"));
    const Base::String target = Base::String::FromUtf8(away + "/file");
    EXPECT_TRUE(fs->RenameFile(temp.Text("file"), target));
    EXPECT_FALSE(Exists(temp.Bytes("file")));
    EXPECT_EQ(Read(away + "/file"), std::string(3 << 20, 'z'));
    EXPECT_EQ(Mode(away + "/file"), 0750u);
    const auto after = fs->GetFileInfo(target);
    EXPECT_EQ(CFileTime::ToTicks(after->get_LastWriteTime()), CFileTime::ToTicks(before->get_LastWriteTime()));
    EXPECT_TRUE(Names(fs->GetFiles(Base::String::FromUtf8(away))) == std::vector<std::u16string>{u"file"})
        << "no temporary file is left";
    // Onto an existing file across volumes: refused, both kept.
    Write(temp.Bytes("again"), "new");
    EXPECT_FALSE(fs->RenameFile(temp.Text("again"), target));
    EXPECT_EQ(fs->GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read(temp.Bytes("again")), "new");
    EXPECT_EQ(Read(away + "/file").size(), 3u << 20);
    ::mkdir(temp.Bytes("folder").c_str(), 0700);
    EXPECT_FALSE(fs->RenameFile(temp.Text("folder"), Base::String::FromUtf8(away + "/folder")));
    EXPECT_EQ(fs->GetLastError(), ERROR_NOT_SAME_DEVICE);
    std::filesystem::remove_all(away);
}

} // namespace
} // namespace ZelvioLibTests

namespace ZelvioLibTests {
namespace {

// Closes racing a clean-up: whichever takes a handle first decides. A file whose
// close succeeded is complete and stays; a file whose close found its handle
// already taken was cleaned up (it is in the trash).
TEST_F(LocalFileSystemTrash, CleanUpNeverDeletesAFileItsCloseCompleted) {
    constexpr int kThreads = 4;
    constexpr int kFiles = 40;
    std::vector<std::vector<BOOL>> closed(kThreads, std::vector<BOOL>(kFiles, FALSE));
    std::atomic<bool> done {false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kFiles; ++i) {
                const Base::String path = temp.Text("f" + std::to_string(t) + "-" + std::to_string(i));
                const HANDLE h = fs->CreateFile_(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
                DWORD written = 0;
                fs->WriteFile_(h, "data", 4, &written);
                closed[t][i] = fs->CloseFile(h);
            }
        });
    std::thread cleaner([&] {
        while (!done)
            fs->DeleteCreatedFiles();
    });
    for (auto& writer : writers)
        writer.join();
    done = true;
    cleaner.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(Exists(temp.Bytes(name)), closed[t][i] == TRUE) << name;
            if (closed[t][i]) {
                EXPECT_EQ(Read(temp.Bytes(name)), "data") << name;
            }
        }
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
}

// A copy staged here goes for good only as this file system left it (its writes, its
// times and permissions set here); one someone else changed since goes to the Trash.
TEST_F(LocalFileSystemTrash, AStagedCopyGoesForGoodOnlyWhenUnchangedSinceItsLastWriteHere) {
    struct Case {
        const char* what;
        bool attributesHere;  // permissions set through the file system after the close
        bool appendedOutside; // a line appended by another program
        bool trashed;
    };
    const Case cases[] = {
        {"as written", false, false, false},
        {"permissions set here", true, false, false},
        {"changed by another program", false, true, true},
    };
    for (const Case& c : cases) {
        const std::string name = CStagingNames::MakeName(CStagingNames::Kind::Part).ToUtf8();
        const HANDLE handle = fs->CreateFile_(temp.Text(name), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << c.what;
        DWORD written = 0;
        ASSERT_TRUE(fs->WriteFile_(handle, "copied", 6, &written)) << c.what;
        ASSERT_TRUE(fs->CloseFile(handle)) << c.what;
        if (c.attributesHere) {
            ASSERT_TRUE(fs->SetFileAttributes_(temp.Text(name), FILE_ATTRIBUTE_READONLY)) << c.what;
        }
        if (c.appendedOutside)
            std::ofstream(temp.Bytes(name), std::ios::app) << " and more";

        EXPECT_TRUE(fs->DeleteFile_(temp.Text(name))) << c.what;
        EXPECT_FALSE(Exists(temp.Bytes(name))) << c.what;
        EXPECT_EQ(Exists(dataHome.Bytes("Trash/files/" + name)), c.trashed) << c.what;
    }
}

} // namespace
} // namespace ZelvioLibTests
