// What a file system keeps of the copies it puts in place: a copy is remembered as its
// own only while a step that may take it back is under way (a folder being filled to
// replace another, a copy put ahead of its turn), and forgotten when that step ends; a
// copy put in place anywhere else is never remembered, here or on the peer that serves
// the copy. Taken back, a remembered copy is deleted, not put into the Trash.
#include "InjectedCalls.h"
#include "RemoteFixture.h"

#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/operations/CFileOperation.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/remote/CPeerFileSession.h"

#include <functional>
#include <sys/stat.h>

namespace ZelvioLibTests {
namespace {

class PlacedCopies : public RemoteFixture {
protected:
    // A copy written under a temporary name beside path and put in place at path; the
    // calls of this thread that putting it in place made, as `counts`.
    static void Place(IFileSystem& fs, const std::string& path, CStagedFile::Placing placing,
                      InjectedCalls::CountedCalls::Counts* counts = nullptr) {
        CStagedFile staged(&fs, Base::String::FromUtf8(path));
        const HANDLE handle = staged.Create(0);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(fs.WriteFile_(handle, "copy", 4, &written));
        ASSERT_TRUE(fs.CloseFile(handle));
        const InjectedCalls::CountedCalls counted;
        ASSERT_EQ(staged.Commit(0, placing), 0u);
        if (counts != nullptr)
            *counts = counted.get_Counts();
    }
    // A folder under one of the program's copy names in the test's folder, as a folder
    // replace makes the folder it fills.
    std::string MakeStagedFolder(IFileSystem& fs) {
        const Base::String made = CStagingNames::UnusedPath(&fs, temp.Text(), CStagingNames::Kind::Part);
        EXPECT_TRUE(fs.CreateFolder(made));
        return made.ToUtf8();
    }
    // What the test's folder holds, every entry as its path, sorted.
    std::string Left() { return Run("cd '" + temp.Path() + "' && find . -mindepth 1 -printf '%P\\n' | sort"); }

    static void MakeFolder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

    struct TakesBack : CFileOperation {
        using CFileOperation::TakeBack;
    };
};

// Each way a copy goes into place, the copies remembered while its step is under way and
// once it ended: nothing outside a step, and nothing left once the step ended, whether
// what it placed stayed or was taken back (deleted, the Trash untouched).
TEST_F(PlacedCopies, ACopyIsRememberedOnlyWhileAStepThatMayTakeItBackIsUnderWay) {
    using Placing = CStagedFile::Placing;
    struct Case {
        const char* name;
        // Puts the copies in place on fs in the test's folder (the step under way).
        std::function<void(CLocalFileSystem& fs)> place;
        std::size_t during;
        // Ends the step.
        std::function<void(CLocalFileSystem& fs)> end;
        const char* left;    // what the folder holds then
        const char* trashed; // what went to the Trash: never the program's copies
    };
    const std::string user = temp.Bytes("user");
    std::string staged; // the folder being filled, once made
    const auto fillStagedFolder = [&](CLocalFileSystem& fs) {
        staged = MakeStagedFolder(fs);
        ASSERT_TRUE(fs.CreateFolder(Base::String::FromUtf8(staged + "/sub")));
        Place(fs, staged + "/a", Placing::Free);
        Place(fs, staged + "/sub/b", Placing::Free);
    };
    const Case cases[] = {
        {"a copy into a folder of the user's", [&](CLocalFileSystem& fs) { Place(fs, user + "/a", Placing::Free); },
         0, [](CLocalFileSystem&) {}, "user\nuser/a\n", ""},
        {"a copy over a file of the user's",
         [&](CLocalFileSystem& fs) {
             Write(user + "/a", "the user's");
             Place(fs, user + "/a", Placing::Replace);
         },
         0, [](CLocalFileSystem&) {}, "user\nuser/a\n", "a\n"},
        {"copies below a folder filled to replace another, which takes its place", fillStagedFolder, 2,
         [&](CLocalFileSystem& fs) {
             ASSERT_TRUE(fs.RenameFile(Base::String::FromUtf8(staged), temp.Text("item")));
         },
         "item\nitem/a\nitem/sub\nitem/sub/b\nuser\n", ""},
        {"copies below a folder filled to replace another, taken back", fillStagedFolder, 2,
         [&](CLocalFileSystem& fs) { ASSERT_TRUE(fs.DeleteFolder(Base::String::FromUtf8(staged))); }, "user\n", ""},
        {"a copy put ahead of its turn, whose copy ends",
         [&](CLocalFileSystem& fs) {
             fs.BeginCopiesAhead();
             Place(fs, user + "/a", Placing::Ahead);
         },
         1, [](CLocalFileSystem& fs) { fs.EndCopiesAhead(); }, "user\nuser/a\n", ""},
        {"a copy put ahead of its turn, taken back",
         [&](CLocalFileSystem& fs) {
             fs.BeginCopiesAhead();
             Place(fs, user + "/a", Placing::Ahead);
         },
         1,
         [&](CLocalFileSystem& fs) {
             TakesBack::TakeBack(&fs, Base::String::FromUtf8(user + "/a"), false);
             fs.EndCopiesAhead();
         },
         "user\n", ""},
        {"copies ahead of two copies, of which one ends",
         [&](CLocalFileSystem& fs) {
             fs.BeginCopiesAhead();
             fs.BeginCopiesAhead();
             Place(fs, user + "/a", Placing::Ahead);
             fs.EndCopiesAhead();
         },
         1, [](CLocalFileSystem& fs) { fs.EndCopiesAhead(); }, "user\nuser/a\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run("rm -rf '" + temp.Path() + "'/* '" + temp.Path() + "'/.quolvex-* '" + dataHome.Path() + "/Trash'");
        MakeFolder(user);
        CLocalFileSystem fs;
        c.place(fs);
        EXPECT_EQ(fs.GetPlacedCopyCount(), c.during);
        c.end(fs);
        EXPECT_EQ(fs.GetPlacedCopyCount(), 0u);
        EXPECT_EQ(Left(), c.left);
        EXPECT_EQ(Run("cd '" + dataHome.Path() + "/Trash/files' 2>/dev/null && find . -type f -printf '%P\\n'"),
                  c.trashed);
    }
}

// Putting a copy in place where no step may take it back asks nothing of the copy nor
// of its volume beyond what the rename itself asks; within a step the copy is read
// again through the descriptor its staging holds: read twice (before and after the
// rename), its volume's kind asked at most once, nothing opened again.
TEST_F(PlacedCopies, ACopyOutsideAStepCostsNoCallAndOneWithinReopensNothing) {
    using Counts = InjectedCalls::CountedCalls::Counts;
    CLocalFileSystem fs;
    MakeFolder(temp.Bytes("free"));
    MakeFolder(temp.Bytes("ahead"));
    // The first copy of a folder records the folder; the second is what every other costs.
    Counts free;
    Place(fs, temp.Bytes("free/1"), CStagedFile::Placing::Free);
    Place(fs, temp.Bytes("free/2"), CStagedFile::Placing::Free, &free);
    fs.BeginCopiesAhead();
    Counts ahead;
    Place(fs, temp.Bytes("ahead/1"), CStagedFile::Placing::Ahead);
    Place(fs, temp.Bytes("ahead/2"), CStagedFile::Placing::Ahead, &ahead);
    fs.EndCopiesAhead();
    EXPECT_EQ(free.fstatfs, 0);
    EXPECT_EQ(ahead.statx, free.statx + 2);
    EXPECT_LE(ahead.fstatfs, 1);
    EXPECT_EQ(ahead.openat, free.openat);
}

// A sync writes every copy under the program's own name, and the serving peer closes it
// without a look at its volume: only a file written under a name of the user's, which a
// close that fails leaves to be removed, needs the proof of its last write (the pulled
// stick's tests show it used there).
TEST_F(PlacedCopies, ThePeersCopyUnderTheProgramsNameIsClosedWithoutALookAtItsVolume) {
    CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
    const Base::String copy = CStagingNames::NewPath(temp.Text(), CStagingNames::Kind::Part);
    const HANDLE handle = session.CreateFile(copy.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(session.Run([&](CLocalFileSystem& fs) { return fs.WriteFile_(handle, "copy", 4, &written); }));
    const InjectedCalls::CountedCalls counted;
    EXPECT_TRUE(session.CloseFile(handle));
    EXPECT_EQ(counted.get_Counts().fstatfs, 0);
}

// The file system that serves a peer remembers nothing of the copies the peer puts in
// place outside a step; it learns of a copy put ahead of its turn from the rename's
// flags, and keeps it only while the peer's connection lasts.
TEST_F(PlacedCopies, ThePeersCopiesAreRememberedOnlyWhileItsStepIsUnderWay) {
    const std::size_t before = shared->GetPlacedCopyCount();
    MakeFolder(temp.Bytes("user"));
    Place(*remote, temp.Bytes("user/a"), CStagedFile::Placing::Free);
    EXPECT_EQ(shared->GetPlacedCopyCount(), before) << "outside a step";
    const std::string staged = MakeStagedFolder(*remote);
    Place(*remote, staged + "/b", CStagedFile::Placing::Free);
    EXPECT_EQ(shared->GetPlacedCopyCount(), before + 1) << "in a folder filled to replace another";
    ASSERT_TRUE(remote->RenameFile(Base::String::FromUtf8(staged), temp.Text("item")));
    EXPECT_EQ(shared->GetPlacedCopyCount(), before) << "once the folder took its place";

    Place(*remote, temp.Bytes("user/c"), CStagedFile::Placing::Ahead);
    Place(*remote, temp.Bytes("user/d"), CStagedFile::Placing::Ahead);
    EXPECT_EQ(shared->GetPlacedCopyCount(), before + 2) << "ahead of their turn";
    TakesBack::TakeBack(remote.get(), temp.Text("user/d"), false);
    EXPECT_FALSE(Exists(temp.Bytes("user/d")));
    EXPECT_EQ(TrashList(), "") << "taken back without the Trash";
    server->Stop();
    EXPECT_EQ(shared->GetPlacedCopyCount(), before) << "once the connection ended";
    EXPECT_EQ(Read(temp.Bytes("user/c")), "copy");
}

} // namespace
} // namespace ZelvioLibTests
