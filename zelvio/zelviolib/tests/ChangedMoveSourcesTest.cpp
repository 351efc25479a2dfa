// Moves by copy whose sources the user changes after they were copied and before they
// are deleted: a file saved anew, a file or a folder added to a moved folder. Such a
// source is no longer the file the move copied, and stays where it is.
#include "FaultInjectingFileSystem.h"
#include "FileOperationFixture.h"
#include "SyncLoopbackPeer.h"
#include "VolumeContents.h"

#include "base/CLog.h"
#include "zelviolib/operations/CFileOperationsProcessor.h"
#include "zelviolib/operations/CMoveDirectoryOperation.h"
#include "zelviolib/operations/CMoveFileOperation.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

// A handler that, before the first question is answered, lets the user work on the
// sources (the question is open while the batch waits).
class ChangingHandler : public ScriptedHandler {
public:
    std::function<void()> atFirstQuestion;

    Answer AskQuestion(QuestionType type, const char16_t* text) override {
        if (atFirstQuestion)
            std::exchange(atFirstQuestion, nullptr)();
        return ScriptedHandler::AskQuestion(type, text);
    }
};

// A handler that, when the first error box is shown, lets the user work on the sources
// (the box is open while the batch waits), then answers as scripted.
class ChangingAtErrorHandler : public ScriptedHandler {
public:
    std::function<void()> atFirstError;

    int AskErrorAction(const char16_t* text, int error) override {
        if (atFirstError)
            std::exchange(atFirstError, nullptr)();
        return ScriptedHandler::AskErrorAction(text, error);
    }
};

enum class Road { ThisPc, ThePeer };

// What the user does to the sources while the batch waits: a.txt as it then holds, and
// what D then holds (find's listing) with the change made in it.
struct Change {
    const char* what;
    std::function<void(const std::string& src)> make;
    const char* aNow;
    const char* dNow;
    // A change that shows only in the change time, which the other PC's listing does not
    // give: tried on this PC alone.
    bool thisPcOnly = false;
};

// The sources in the folder src of the temporary disk, the target a tmpfs (another
// volume) at usb: a.txt, the folder D (one.txt, sub/two.txt), b.txt, whose name is taken
// at the target. Every source was last written long ago, so that a write now shows.
class ChangedMoveSources : public FileOperationTest {
protected:
    void SetUp() override {
        FileOperationTest::SetUp();
        MakeFolder(usb);
        if (::geteuid() != 0 || !mounts.Tmpfs(usb, "16m")) {
            if (MustRunEverything())
                FAIL() << "cannot mount a tmpfs (needs root)";
            GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
        }
    }
    void MakeSources() {
        Run("rm -rf '" + src + "' '" + dataHome.Bytes("Trash") + "' '" + usb + "'/* '" + usb + "'/.Trash-*");
        ASSERT_EQ(Run("mkdir -p '" + src + "/D/sub' && cd '" + src +
                      "' && printf 'alpha, as copied' > a.txt && printf one > D/one.txt && "
                      "printf two > D/sub/two.txt && printf 'beta, moved' > b.txt && "
                      "find . -exec touch -h -d @1500000000 {} + && printf 'their b' > '" + usb +
                      "/b.txt' && echo ok"),
                  "ok\n");
    }
    // a.txt, D and b.txt moved to usb in one batch, from src on `source`.
    Base::SmartPtr<CFileOperationsProcessor> Batch(IFileSystem* source) {
        auto from = Base::MakeSmart<CFolder>(Base::String::FromUtf8(src), source);
        auto to = Base::MakeSmart<CFolder>(Base::String::FromUtf8(usb), fs.get());
        auto processor = Base::MakeSmart<CFileOperationsProcessor>();
        for (const char* name : {"a.txt", "D", "b.txt"}) {
            const Base::String text = Base::String::FromUtf8(name);
            if (std::string(name) == "D")
                processor->Add(Base::MakeSmart<CMoveDirectoryOperation>(from, text, to, text));
            else
                processor->Add(Base::MakeSmart<CMoveFileOperation>(
                    from, source->GetFileInfo(Base::String::FromUtf8(src + "/" + name)), to, text));
        }
        return processor;
    }
    // The original places of what the Trashes of this test's volumes hold, as trash-cli
    // lists them, sorted.
    std::string Trashed() {
        return Run("trash-list 2>/dev/null | cut -d' ' -f3- | grep -F '" + temp.Path() + "/' | sort");
    }

    const std::string src = temp.Bytes("src");
    const std::string usb = temp.Bytes("usb");
    PrivateMounts mounts;
};

// The user saves a.txt anew and changes D while the batch asks about b.txt, and answers
// Yes: b.txt is moved, a.txt and D stay whole where they were, with the user's changes,
// counted as sources kept and named in the log; nothing of the user's goes to the Trash.
TEST_F(ChangedMoveSources, ASourceChangedAfterItsCopyStaysWhereItIsInABatch) {
    const Change changes[] = {
        {"a.txt saved anew beside and renamed over, D/new.txt added",
         [](const std::string& s) {
             Write(s + "/.a.txt.part", "alpha, saved by the user");
             ::rename((s + "/.a.txt.part").c_str(), (s + "/a.txt").c_str());
             Write(s + "/D/new.txt", "new");
         },
         "alpha, saved by the user", "./new.txt\n./one.txt\n./sub\n./sub/two.txt\n"},
        {"a.txt rewritten in place at its size, an empty folder made in D/sub",
         [](const std::string& s) {
             Write(s + "/a.txt", "ALPHA, as copied");
             MakeFolder(s + "/D/sub/empty");
         },
         "ALPHA, as copied", "./one.txt\n./sub\n./sub/empty\n./sub/two.txt\n"},
        {"a.txt made read-only, D/sub/two.txt rewritten in place at its size",
         [](const std::string& s) {
             ::chmod((s + "/a.txt").c_str(), 0444);
             Write(s + "/D/sub/two.txt", "TWO");
         },
         "alpha, as copied", "./one.txt\n./sub\n./sub/two.txt\n"},
        {"a.txt and D/sub/two.txt rewritten in place at their size, their last-write times set back",
         [](const std::string& s) {
             Write(s + "/a.txt", "ALPHA, AS COPIED");
             Write(s + "/D/sub/two.txt", "TWO");
             Run("touch -d @1500000000 '" + s + "/a.txt' '" + s + "/D/sub/two.txt'");
         },
         "ALPHA, AS COPIED", "./one.txt\n./sub\n./sub/two.txt\n", true},
    };
    const std::string log = temp.Bytes("move.log");
    for (const Road road : {Road::ThisPc, Road::ThePeer})
        for (const Change& change : changes) {
            if (change.thisPcOnly && road == Road::ThePeer)
                continue;
            SCOPED_TRACE(std::string(change.what) + (road == Road::ThisPc ? ", on this PC" : ", on the peer"));
            MakeSources();
            std::unique_ptr<SyncLoopbackPeer> peer;
            if (road == Road::ThePeer)
                peer = std::make_unique<SyncLoopbackPeer>();
            IFileSystem* source = road == Road::ThisPc ? static_cast<IFileSystem*>(fs.get()) : peer->fileSystem.get();
            auto processor = Batch(source);
            auto handler = Base::MakeSmart<ChangingHandler>();
            handler->answers = {Yes};
            handler->atFirstQuestion = [&] { change.make(src); };
            Base::CLog::Instance().Close();
            ASSERT_TRUE(Base::CLog::Instance().Open(Base::String::FromUtf8(log), 0));
            EXPECT_EQ(processor->Run(nullptr, nullptr, handler), 0);
            Base::CLog::Instance().Close();
            ASSERT_EQ(handler->questions.size(), 1u) << "the question about b.txt";

            EXPECT_EQ(Read(src + "/a.txt"), change.aNow);
            EXPECT_EQ(Listing(src + "/D"), change.dNow);
            EXPECT_EQ(Read(src + "/D/one.txt"), "one");
            EXPECT_FALSE(Exists(src + "/b.txt"));
            EXPECT_EQ(Read(usb + "/b.txt"), "beta, moved");
            EXPECT_EQ(Read(usb + "/a.txt"), "alpha, as copied") << "the copy stays";
            EXPECT_EQ(Listing(usb + "/D"), "./one.txt\n./sub\n./sub/two.txt\n");
            EXPECT_EQ(Trashed(), src + "/b.txt\n" + usb + "/b.txt\n")
                << "the moved b.txt's source and the version its move replaced, nothing else";
            const CopyAccount& account = processor->get_Account();
            EXPECT_EQ(account.reached.files, 4u);
            EXPECT_EQ(account.sourcesKept.files, 3u) << "a.txt, D/one.txt, D/sub/two.txt";
            EXPECT_EQ(account.notCopied.files + account.notReached.files, 0u);
            EXPECT_EQ(processor->IsCompleted(0), 0);
            EXPECT_EQ(processor->IsCompleted(1), 0);
            EXPECT_EQ(processor->IsCompleted(2), 1);
            const std::string said = Read(log);
            EXPECT_EQ(VolumeContents::LinesWith(said, "The source " + src + "/a.txt (on "), 1) << said;
            EXPECT_EQ(VolumeContents::LinesWith(said, "The source " + src + "/D (on "), 1) << said;
        }
}

// The batch's deletion of a source fails at first (its folder refused it), and while the
// error box is open the user saves the source anew, or adds a file to the moved folder,
// and then answers Try Again: the source is judged again before that attempt, and stays.
TEST_F(ChangedMoveSources, ASourceChangedWhileItsDeletionErrorIsOpenStays) {
    struct Case {
        const char* what;
        const char16_t* refused; // the source whose deletion fails at first
        std::function<void(const std::string& src)> change;
        const char* changed; // the file the user made, which must stay
    };
    const Case cases[] = {
        {"a.txt saved anew", u"a.txt", [](const std::string& s) { Write(s + "/a.txt", "alpha, saved later"); },
         "a.txt"},
        {"D/new.txt added", u"D", [](const std::string& s) { Write(s + "/D/new.txt", "new"); }, "D/new.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeSources();
        auto source = Base::MakeSmart<FaultInjectingFileSystem>(fs.get());
        source->failDelete = {c.refused};
        auto processor = Batch(source.get());
        auto handler = Base::MakeSmart<ChangingAtErrorHandler>();
        handler->answers = {Yes};
        handler->actions = {ErrorActionRetry};
        handler->atFirstError = [&] {
            c.change(src);
            source->failDelete.clear();
        };
        EXPECT_EQ(processor->Run(nullptr, nullptr, handler), 0);
        ASSERT_EQ(handler->prompts.size(), 1u) << "the box about the refused deletion";
        EXPECT_TRUE(Exists(src + "/" + c.changed)) << "the user's file went with the source";
        EXPECT_FALSE(Exists(src + "/b.txt"));
        EXPECT_GT(processor->get_Account().sourcesKept.files, 0u);
        EXPECT_EQ(processor->get_Account().sourcesKeptAtTheEnd.files, processor->get_Account().sourcesKept.files);
    }
}

class AMoveOnItsOwn : public FileOperationTest {};

// Out of a batch the deletion follows the copy's flush at once: a source changed
// before it stays too, and the move ends Skipped with its sources kept. Another file
// system object over this PC's files stands for the other PC (moved by copy).
TEST_F(AMoveOnItsOwn, KeepsASourceChangedBeforeItsDeletion) {
    struct Case {
        const char* what;
        bool folder;
        const char* changed; // the file the user writes in src
        const char* kept;    // a file that stays in src with it
    };
    const Case cases[] = {
        {"a file saved anew", false, "a.txt", "a.txt"},
        {"a folder with a file added", true, "D/sub/new.txt", "D/sub/two.txt"},
    };
    const std::string src = temp.Bytes("src");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run("rm -rf '" + src + "' '" + temp.Bytes("out") + "' '" + dataHome.Bytes("Trash") + "'");
        ASSERT_EQ(Run("mkdir -p '" + src + "/D/sub' '" + temp.Bytes("out") + "' && cd '" + src +
                      "' && printf alpha > a.txt && printf two > D/sub/two.txt && echo ok"),
                  "ok\n");
        const std::string kept = Read(src + "/" + c.kept);
        auto dest = Base::MakeSmart<FaultInjectingFileSystem>(fs.get());
        dest->beforeFlush = [&] { Write(src + "/" + c.changed, "saved by the user"); };
        const auto from = Folder("src");
        const auto to = Folder("out", dest);
        Base::SmartPtr<CFileOperation> move;
        if (c.folder)
            move = Base::MakeSmart<CMoveDirectoryOperation>(from, u"D", to, u"D");
        else
            move = Base::MakeSmart<CMoveFileOperation>(from, Info(src + "/a.txt"), to, u"a.txt");
        EXPECT_EQ(move->Execute(nullptr, nullptr, nullptr), Skipped);
        EXPECT_TRUE(move->get_KeptSources());
        EXPECT_EQ(dest->flushes, 1);
        EXPECT_EQ(Read(src + "/" + c.changed), "saved by the user");
        if (c.folder) {
            EXPECT_EQ(Read(src + "/" + c.kept), kept);
        }
        EXPECT_EQ(Read(temp.Bytes("out/") + (c.folder ? "D/sub/two.txt" : "a.txt")), c.folder ? "two" : "alpha")
            << "the copy stays";
        EXPECT_EQ(Run("trash-list 2>/dev/null | grep -cF '" + temp.Path() + "/'"), "0\n");
    }
}

} // namespace
} // namespace ZelvioLibTests
