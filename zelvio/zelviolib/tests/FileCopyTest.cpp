/*
 * Runs the copy and move operations on real files in a temporary folder and compares the outcome
 * with what shell tools report. A test builds its tree, scripts the user's answers in a
 * ScriptedHandler where questions or errors are expected, executes the operation and then checks
 * the result code, the destination listing and often the recorded questions, prompts and errors.
 * Faults come from a FaultyFileSystem around the real one, and cancellation from a flag that a
 * progress callback raises. Replaced files are followed into the Trash below dataHome.
 */
#include "FileOperationFixture.h"

#include "zelviolib/operations/CCopyDirectoryOperation.h"
#include "zelviolib/operations/CCopyFileOperation.h"
#include "zelviolib/operations/CCopyFileParallelOperation.h"
#include "zelviolib/operations/CMoveDirectoryOperation.h"
#include "zelviolib/operations/CMoveFileOperation.h"

namespace ZelvioLibTests {
namespace {

class FileCopy : public FileOperationTest {
protected:
    // Source and destination get the same fileSystem, so a fault injected there can hit either
    // side of the copy. The destination keeps the source's name.
    Base::SmartPtr<CCopyFileOperation> CopyOf(const std::string& name, const std::string& destFolder = "out",
                                              IFileSystem* fileSystem = nullptr) {
        return Base::MakeSmart<CCopyFileOperation>(Folder("", fileSystem), Info(temp.Bytes(name)),
                                                   Folder(destFolder, fileSystem));
    }
    // The contents of the files in the Trash.
    std::string TrashedContents() {
        // The contents are joined with nothing between them, so a test that expects one file must
        // start with an empty Trash. Without a Trash folder the error text is dropped and the
        // result is empty.
        return Run("find '" + dataHome.Path() + "/Trash/files' -type f -exec cat {} + 2>/dev/null");
    }
};

// Files, their bytes, last-write times and folders as `cp -r --preserve=timestamps`
// makes them; modes as the source has them; links are not copied.
TEST_F(FileCopy, TreeCopyKeepsContentsAndTimes) {
    const std::string src = temp.Bytes("src");
    // The tree gathers the awkward cases: a file of several blocks, an empty file, an empty
    // folder, a hidden file, a deep path, a name holding the byte 0xFF, which is not valid UTF-8,
    // times with and without a fraction, and links to a folder and to a file.
    ASSERT_EQ(
        Run("mkdir -p '" + src + "/a/b/c' '" + src + "/empty' && cd '" + src +
            "' && head -c 3000000 /dev/urandom > big && "
            ": > zero && printf x > a/one && printf hidden > a/.dot && head -c 70000 /dev/urandom > a/b/c/deep && "
            "printf '\\377\\376' > \"$(printf 'bad\\377')\" && chmod 640 a/one && chmod 755 big && "
            "touch -d @981173106.123456789 a/b/c/deep && touch -d @946684799 zero && "
            "ln -s a link-to-folder && ln -s big link-to-file && echo ok"),
        "ok\n");
    // The reference is made by cp from the same source, so names, times and hashes can be compared
    // as plain text.
    ASSERT_EQ(Run("cp -r --preserve=timestamps '" + src + "' '" + temp.Bytes("reference") + "' && echo ok"), "ok\n");
    MakeFolder(temp.Bytes("out"));
    auto progress = Base::MakeSmart<RecordingProgress>();
    auto handler = Base::MakeSmart<ScriptedHandler>();
    auto copy = Base::MakeSmart<CCopyDirectoryOperation>(Folder(), u"src", Folder("out"));
    std::uint64_t units = 0;
    ASSERT_EQ(copy->PerformEstimation(units, nullptr), 1);
    // The terms are big, a/one, a/.dot, a/b/c/deep and the file with the odd name; zero adds
    // nothing. Following link-to-file would add another 3000000.
    EXPECT_EQ(units, 3000000u + 1 + 6 + 70000 + 2) << "links are not counted";
    EXPECT_EQ(copy->Execute(progress, nullptr, handler), Skipped) << "the two links were passed over";
    EXPECT_EQ(progress->total, units);
    EXPECT_TRUE(handler->prompts.empty());
    EXPECT_TRUE(handler->questions.empty());

    // Times to the 100 ns that the file systems' times carry.
    const std::string files = "find . -type f -printf '%P %T@\\n' | sed 's/\\(\\.[0-9]\\{7\\}\\)[0-9]*$/\\1/' | sort"
                              " && find . -type f -exec sha256sum {} + | sort && find . -type d | sort";
    // The sed step cuts the fraction to seven digits in both trees. It is needed because cp keeps
    // the nanoseconds: .123456789 in the reference and .1234567 in the copy both print as
    // .1234567.
    const std::string copied = Run("cd '" + temp.Bytes("out/src") + "' && " + files);
    EXPECT_EQ(copied, Run("cd '" + temp.Bytes("reference") + "' && " + files));
    EXPECT_NE(copied.find("a/b/c/deep 981173106.1234567\n"), std::string::npos) << copied;
    const std::string modes = "find . -type f -printf '%P %m\\n' | sort";
    // Modes are compared with the source and not with the reference, because cp without
    // --preserve=mode passes them through the umask.
    EXPECT_EQ(Run("cd '" + temp.Bytes("out/src") + "' && " + modes), Run("cd '" + src + "' && " + modes));
    EXPECT_EQ(Run("cd '" + temp.Bytes("out/src") + "' && find . -type l"), "");
}

// A link the user chose to copy (to a folder beside it, or to a file) is passed over:
// the user is told once where it points and that links are not copied, with no prompt
// to try again, and nothing is made at the destination.
TEST_F(FileCopy, AChosenLinkIsPassedOverAndTheUserToldWhereItPoints) {
    ASSERT_EQ(Run("cd '" + temp.Path() + "' && mkdir beside out && printf x > beside/file && "
                  "ln -s beside to-folder && ln -s beside/file to-file && echo ok"),
              "ok\n");
    // The first two cases give the link to the file operation, and the third names the link to a
    // folder as the source of a folder copy, so both operations must recognise a link by
    // themselves.
    const struct {
        const char* name;
        Base::SmartPtr<CFileOperation> copy;
    } cases[] = {
        {"to-folder", CopyOf("to-folder")},
        {"to-file", CopyOf("to-file")},
        {"to-folder as a folder", Base::MakeSmart<CCopyDirectoryOperation>(Folder(), u"to-folder", Folder("out"))},
    };
    for (const auto& c : cases) {
        auto handler = Base::MakeSmart<ScriptedHandler>();
        EXPECT_EQ(c.copy->Execute(nullptr, nullptr, handler), Skipped) << c.name;
        ASSERT_EQ(handler->errors.size(), 1u) << c.name;
        const std::string told = Base::String(handler->errors[0].c_str()).ToUtf8();
        // The text stops before a closing quote so that it fits both targets, 'beside' and
        // 'beside/file'.
        EXPECT_NE(told.find("symbolic link to 'beside"), std::string::npos) << told;
        EXPECT_NE(told.find("not copied"), std::string::npos) << told;
        EXPECT_TRUE(handler->prompts.empty()) << c.name;
    }
    EXPECT_EQ(Listing(temp.Bytes("out")), "");
}

TEST_F(FileCopy, AnEmptyFileIsCreatedWithItsTime) {
    Write(temp.Bytes("zero"), "");
    ASSERT_EQ(
        Run("touch -d @1273129689.5 '" + temp.Bytes("zero") + "' && mkdir '" + temp.Bytes("out") + "' && echo ok"),
        "ok\n");
    auto progress = Base::MakeSmart<RecordingProgress>();
    EXPECT_EQ(CopyOf("zero")->Execute(progress, nullptr, nullptr), Success);
    EXPECT_EQ(Read(temp.Bytes("out/zero")), "");
    EXPECT_EQ(Exists(temp.Bytes("out/zero")), true);
    // With no bytes to copy there is no progress tick, so creating the file and setting its time
    // must not depend on a block being written.
    EXPECT_EQ(progress->ticks, 0);
    EXPECT_EQ(MTime(temp.Bytes("out/zero")), MTime(temp.Bytes("zero")));
    EXPECT_EQ(Listing(temp.Bytes("out")), "./zero\n");
}

// Whatever happens to a copy over an existing file, the old file stays as it was
// until the new one is whole, and no partial file is left under any name.
TEST_F(FileCopy, AnExistingFileStaysUntilItsReplacementIsComplete) {
    const std::string payload(3 << 20, 'n'); // three blocks
    Write(temp.Bytes("source"), payload);
    MakeFolder(temp.Bytes("out"));
    const struct {
        const char* name;
        std::deque<Answer> answers;
        std::deque<int> actions;
        int failingRead; // 0: none
        bool cancelOnTick;
        OpResult result;
        bool replaced;
        int questions, prompts;
    } cases[] = {
        {"No", {No}, {}, 0, false, Skipped, false, 1, 0},
        {"Cancel", {Cancel}, {}, 0, false, Canceled, false, 1, 0},
        {"Yes", {Yes}, {}, 0, false, Success, true, 1, 0},
        {"a failed read, then Skip", {Yes}, {ErrorActionSkip}, 2, false, Skipped, false, 1, 1},
        {"a failed read, then Abort", {Yes}, {ErrorActionAbort}, 2, false, Canceled, false, 1, 1},
        // The old file still exists, so the retry asks again.
        {"a failed read, then Retry and Yes", {Yes, Yes}, {ErrorActionRetry}, 2, false, Success, true, 2, 1},
        {"cancelled in the middle", {Yes}, {}, 0, true, Canceled, false, 1, 0},
    };
    for (const auto& c : cases) {
        // Each round starts from the old version again, since a successful round before it has
        // replaced the file.
        Write(temp.Bytes("out/source"), "old version");
        auto faulty = Base::MakeSmart<FaultyFileSystem>(fs.get());
        int reads = 0;
        // The count goes on across a retry and is not reset. With failingRead 2 the second read
        // fails, and the retry's reads are numbers 3 and up, so they succeed. The first read is
        // number 1, so 0 never matches.
        faulty->failRead = [&](HANDLE) { return ++reads == c.failingRead; };
        auto cancel = Base::MakeSmart<CancelFlag>();
        auto progress = Base::MakeSmart<RecordingProgress>();
        // The flag goes up in the first progress callback, when data has been copied but the
        // replacement has not yet taken the old file's place.
        if (c.cancelOnTick)
            progress->onTick = [&](std::uint64_t) { cancel->flag = 1; };
        auto handler = Base::MakeSmart<ScriptedHandler>();
        handler->answers = c.answers;
        handler->actions = c.actions;
        EXPECT_EQ(CopyOf("source", "out", faulty)->Execute(progress, cancel, handler), c.result) << c.name;
        EXPECT_EQ(Read(temp.Bytes("out/source")), c.replaced ? payload : "old version") << c.name;
        // The listing must hold the one name in every case, which also shows that no temporary
        // file stayed behind.
        EXPECT_EQ(Listing(temp.Bytes("out")), "./source\n") << c.name;
        EXPECT_EQ(static_cast<int>(handler->questions.size()), c.questions) << c.name;
        ASSERT_EQ(static_cast<int>(handler->prompts.size()), c.prompts) << c.name;
        if (c.prompts != 0) {
            // Only the start of the prompt is compared, up to the blank line; the rest may
            // describe the error itself.
            const std::u16string expected(Base::String::Format(u"Error copying '%s (on %s)'\n to '%s (on %s)'\n\n",
                                                               temp.Text("source"), fs->GetComputerName(),
                                                               temp.Text("out/source"), fs->GetComputerName())
                                              .View());
            EXPECT_EQ(handler->prompts[0].substr(0, expected.size()), expected) << c.name;
            EXPECT_EQ(handler->promptCodes[0], ERROR_ACCESS_DENIED);
        }
        // Skip, abort and cancel leave the copy early, and those ways out must close both files
        // too.
        EXPECT_EQ(fs->GetOpenHandleCount(), 0) << c.name;
        if (c.replaced) {
            EXPECT_EQ(TrashedContents(), "old version") << "the replaced file went to the Trash";
            // The Trash is emptied here because TrashedContents joins all files: a second
            // replacement would otherwise read "old versionold version", and the empty-Trash check
            // of a later round would fail.
            Run("rm -rf '" + dataHome.Path() + "/Trash'");
        } else {
            EXPECT_EQ(TrashList(), "") << c.name << ": a discarded copy is unlinked, not trashed";
        }
    }
}

// The version a copy or a move replaces is in the Trash as what it was: trash-list shows it under
// its own name and place (never a hidden temporary name), and trash-restore brings
// back its content under that name.
TEST_F(FileCopy, AReplacedFileIsInTheTrashUnderItsOwnName) {
    Write(temp.Bytes("report.pdf"), "new version");
    MakeFolder(temp.Bytes("out"));
    using MakeCopy = std::function<Base::SmartPtr<CFileOperation>()>;
    // The operations are kept as functions and built inside the loop, so each is made after its
    // round has emptied the Trash and written the old version.
    const std::pair<const char*, MakeCopy> copies[] = {
        {"single stream", [&] { return CopyOf("report.pdf"); }},
        {"parallel", [&] {
             return Base::MakeSmart<CCopyFileParallelOperation>(Folder(), Info(temp.Bytes("report.pdf")),
                                                                Folder("out"), u"report.pdf");
         }},
        {"move", [&] {
             // A move uses up its source, so it gets a file of its own and is given report.pdf as
             // the destination name.
             Write(temp.Bytes("moved.pdf"), "new version");
             return Base::MakeSmart<CMoveFileOperation>(Folder(), Info(temp.Bytes("moved.pdf")), Folder("out"),
                                                        u"report.pdf");
         }},
    };
    for (const auto& [name, make] : copies) {
        Run("rm -rf '" + dataHome.Path() + "/Trash'");
        Write(temp.Bytes("out/report.pdf"), "old version");
        auto handler = Base::MakeSmart<ScriptedHandler>();
        handler->answers = {Yes};
        EXPECT_EQ(make()->Execute(Base::MakeSmart<RecordingProgress>(), Base::MakeSmart<CancelFlag>(), handler),
                  Success)
            << name;
        EXPECT_EQ(Read(temp.Bytes("out/report.pdf")), "new version") << name;
        const std::string listing = TrashList();
        // The space before the path and the line end after it make this match the whole path, not
        // a longer name that contains it.
        EXPECT_NE(listing.find(" " + temp.Bytes("out/report.pdf") + "\n"), std::string::npos) << name << listing;
        EXPECT_EQ(listing.find(".quolvex"), std::string::npos) << name << listing;
        ::unlink(temp.Bytes("out/report.pdf").c_str());
        // The new file was unlinked just before, because trash-restore does not overwrite an
        // existing file. The Trash was emptied at the start of the round, so index 0 is the
        // replaced version.
        Run("echo 0 | trash-restore '" + temp.Bytes("out/report.pdf") + "' >/dev/null 2>&1");
        EXPECT_EQ(Read(temp.Bytes("out/report.pdf")), "old version") << name;
    }
}

TEST_F(FileCopy, ANewFileAppearsOnlyWhenComplete) {
    Write(temp.Bytes("source"), std::string(3 << 20, 'n'));
    MakeFolder(temp.Bytes("out"));
    auto cancel = Base::MakeSmart<CancelFlag>();
    auto progress = Base::MakeSmart<RecordingProgress>();
    bool sawPartial = false;
    // Each callback looks for the final name while the copy is running, and one sighting is
    // remembered to the end. Cancelling only once ticks reaches 2 gives more than one look before
    // the copy stops.
    progress->onTick = [&](std::uint64_t) {
        sawPartial = sawPartial || Exists(temp.Bytes("out/source"));
        cancel->flag = progress->ticks >= 2 ? 1 : 0;
    };
    EXPECT_EQ(CopyOf("source")->Execute(progress, cancel, nullptr), Canceled);
    EXPECT_FALSE(sawPartial);
    // Listing the folder also catches a partial file left under a temporary name, which the check
    // for out/source would miss.
    EXPECT_EQ(Listing(temp.Bytes("out")), "");
}

TEST_F(FileCopy, MergingIntoAnExistingFolderAsks) {
    ASSERT_EQ(Run("cd '" + temp.Path() +
                  "' && mkdir -p src/sub out/src && printf new > src/same && printf a > src/other && "
                  "printf b > src/sub/inner && printf old > out/src/same && echo ok"),
              "ok\n");
    // The first answer is for merging the folder and the second for replacing the file "same"; sub
    // does not exist at the destination, so it raises no question. After Yes and No the other
    // files are copied, yet the whole result is Skipped because one file was passed over.
    const struct {
        std::deque<Answer> answers;
        OpResult result;
        const char* listing;
        const char* same;
    } cases[] = {
        {{No}, Skipped, "./src\n./src/same\n", "old"},
        {{Yes, No}, Skipped, "./src\n./src/other\n./src/same\n./src/sub\n./src/sub/inner\n", "old"},
        {{Yes, Yes}, Success, "./src\n./src/other\n./src/same\n./src/sub\n./src/sub/inner\n", "new"},
        {{Cancel}, Canceled, "./src\n./src/same\n", "old"},
    };
    for (const auto& c : cases) {
        // Removes what an earlier merge added and puts the old content back, but keeps out/src,
        // whose presence is what raises the question.
        Run("cd '" + temp.Path() + "' && rm -rf out/src/other out/src/sub && printf old > out/src/same");
        auto handler = Base::MakeSmart<ScriptedHandler>();
        handler->answers = c.answers;
        EXPECT_EQ(Base::MakeSmart<CCopyDirectoryOperation>(Folder(), u"src", Folder("out"))
                      ->Execute(nullptr, nullptr, handler),
                  c.result);
        EXPECT_EQ(Listing(temp.Bytes("out")), c.listing);
        EXPECT_EQ(Read(temp.Bytes("out/src/same")), c.same);
        ASSERT_FALSE(handler->questions.empty());
        EXPECT_EQ(handler->questions[0], Base::String::Format(u"The folder '%s (on %s)' already exists.\n\nDo you want "
                                                              u"to merge with this folder?",
                                                              temp.Text("out/src"), fs->GetComputerName())
                                             .View());
    }
}

TEST_F(FileCopy, AFolderOfLinksIsNotEntered) {
    // The links are relative to their own folder and their targets exist, so an empty result comes
    // from passing links over and not from targets that cannot be found.
    ASSERT_EQ(Run("cd '" + temp.Path() +
                  "' && mkdir -p elsewhere/deep links out && printf secret > elsewhere/deep/file && "
                  "ln -s ../elsewhere links/to-folder && ln -s ../elsewhere/deep/file links/to-file && echo ok"),
              "ok\n");
    // Starting from 99 shows that GetDirSize stores the 0 itself and does not merely leave the
    // variable alone.
    std::uint64_t size = 99;
    EXPECT_EQ(CCopyDirectoryOperation::GetDirSize(Folder("links"), size), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(
        Base::MakeSmart<CCopyDirectoryOperation>(Folder(), u"links", Folder("out"))->Execute(nullptr, nullptr, nullptr),
        Skipped);
    // The folder itself is created and stays empty, although the result is Skipped on account of
    // the links inside it.
    EXPECT_EQ(Listing(temp.Bytes("out")), "./links\n");
    // A link given as the folder to copy is passed over too.
    EXPECT_EQ(Base::MakeSmart<CCopyDirectoryOperation>(Folder("links"), u"to-folder", Folder("out"))
                  ->Execute(nullptr, nullptr, nullptr),
              Skipped);
    EXPECT_EQ(Listing(temp.Bytes("out")), "./links\n");
}

TEST_F(FileCopy, AFolderIsNeverCopiedOrMovedIntoItsOwnTree) {
    ASSERT_EQ(
        Run("cd '" + temp.Path() + "' && mkdir -p src/sub && printf x > src/file && ln -s src/sub alias && echo ok"),
        "ok\n");
    const std::string before = Listing(temp.Path());
    // The destinations are src/copy, src/sub/src, src itself and alias/src. The last leads through
    // the link to src/sub/src, so comparing the path texts alone would not show that it lies
    // inside the source.
    const struct {
        const char* destBase;
        const char16_t* destName;
    } cases[] = {{"src", u"copy"}, {"src/sub", u"src"}, {"", u"src"}, {"alias", u"src"}};
    for (const auto& c : cases) {
        for (bool move : {false, true}) {
            auto handler = Base::MakeSmart<ScriptedHandler>();
            Base::SmartPtr<CFileOperation> operation;
            if (move)
                operation = Base::MakeSmart<CMoveDirectoryOperation>(Folder(), u"src", Folder(c.destBase), c.destName);
            else
                operation = Base::MakeSmart<CCopyDirectoryOperation>(Folder(), u"src", Folder(c.destBase), c.destName);
            // The result is Failed and not Skipped, with one error and no question, for copy and
            // move alike.
            EXPECT_EQ(operation->Execute(nullptr, nullptr, handler), Failed) << c.destBase << " move " << move;
            ASSERT_EQ(handler->errors.size(), 1u);
            EXPECT_NE(handler->errors[0].find(u"is inside the source folder"), std::u16string::npos);
            // The listing covers the whole temporary folder, so it shows that the refusal came
            // before any folder was made or any file moved. It also means the next case starts
            // from the same tree.
            EXPECT_EQ(Listing(temp.Path()), before);
        }
    }
}

} // namespace
} // namespace ZelvioLibTests
