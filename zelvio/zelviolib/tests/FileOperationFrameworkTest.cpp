#include "FaultInjectingFileSystem.h"
#include "FileOperationFixture.h"

#include "platform/LastError.h"
#include "platform/Util.h"
#include "zelviolib/operations/CCopyDirectoryOperation.h"
#include "zelviolib/operations/CCopyFileOperation.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/operations/CFileOperationsProcessor.h"
#include "zelviolib/operations/CMoveFileOperation.h"

namespace ZelvioLibTests {
namespace {

// An operation whose attempts fail as told; it counts what the framework does.
class ProbeOperation : public CFileOperation {
public:
    std::deque<int> outcomes; // TryOperation's results in turn; 0 when they run out
    int presetAction = 0;     // written to pendingAction by a failing attempt, as a question would
    DWORD code = 0;           // lastError of a failing attempt
    int attempts = 0;
    int retries = 0;
    int estimate = 1;
    std::uint64_t bytes = 0; // reserved at reserveAt by the estimate
    Base::SmartPtr<CFolder> reserveAt;
    OpResult result = Success; // with outcomes empty and result set, PerformOperation's result
    bool useResult = false;
    bool throwIo = false;

    int PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) override {
        units = 10;
        if (estimator != nullptr && bytes != 0)
            estimator->AddBytes(bytes, reserveAt);
        return estimate;
    }
    Base::String Text() { return GetErrorText(); }
    void SetError(const char16_t* text, DWORD error) {
        errorText = text;
        lastError = error;
    }

protected:
    OpResult PerformOperation() override {
        if (throwIo)
            Base::Throw<Base::IOException>(u"the peer is gone");
        return useResult ? result : CFileOperation::PerformOperation();
    }
    int TryOperation() override {
        ++attempts;
        const int ok = outcomes.empty() ? 0 : outcomes.front();
        if (!outcomes.empty())
            outcomes.pop_front();
        if (!ok) {
            lastError = code;
            errorText = u"Attempt failed";
            if (presetAction != 0)
                pendingAction = presetAction;
        }
        return ok;
    }
    void OnRetry() override { ++retries; }
};

class FileOperationFramework : public FileOperationTest {};

TEST_F(FileOperationFramework, RetryLoopFollowsTheAnswers) {
    const struct {
        const char* name;
        std::deque<int> actions;
        std::deque<int> outcomes;
        int presetAction;
        bool withHandler;
        OpResult result;
        int attempts, retries, prompts;
    } cases[] = {
        {"retry, retry, skip", {2, 2, 1}, {}, 0, true, Skipped, 3, 2, 3},
        {"retry then success", {2}, {0, 1}, 0, true, Success, 2, 1, 1},
        {"abort", {3}, {}, 0, true, Canceled, 1, 0, 1},
        {"an unknown action aborts", {7}, {}, 0, true, Canceled, 1, 0, 1},
        {"No inside the attempt skips without a prompt", {}, {}, ErrorActionSkip, true, Skipped, 1, 0, 0},
        {"Cancel inside the attempt aborts without a prompt", {}, {}, ErrorActionAbort, true, Canceled, 1, 0, 0},
        {"no handler aborts at the first error", {}, {}, 0, false, Canceled, 1, 0, 0},
        {"success at once", {}, {1}, 0, true, Success, 1, 0, 0},
    };
    for (const auto& c : cases) {
        auto operation = Base::MakeSmart<ProbeOperation>();
        operation->outcomes = c.outcomes;
        operation->presetAction = c.presetAction;
        operation->code = ERROR_ACCESS_DENIED;
        auto handler = Base::MakeSmart<ScriptedHandler>();
        handler->actions = std::deque<int>(c.actions.begin(), c.actions.end());
        EXPECT_EQ(operation->Execute(nullptr, nullptr, c.withHandler ? handler.get() : nullptr), c.result) << c.name;
        EXPECT_EQ(operation->attempts, c.attempts) << c.name;
        EXPECT_EQ(operation->retries, c.retries) << c.name;
        EXPECT_EQ(static_cast<int>(handler->prompts.size()), c.prompts) << c.name;
        for (int code : handler->promptCodes)
            EXPECT_EQ(code, 5) << c.name;
    }
}

TEST_F(FileOperationFramework, CancelledBeforeItStartsDoesNothing) {
    auto operation = Base::MakeSmart<ProbeOperation>();
    auto cancel = Base::MakeSmart<CancelFlag>();
    cancel->flag = 1;
    auto handler = Base::MakeSmart<ScriptedHandler>();
    EXPECT_EQ(operation->Execute(nullptr, cancel, handler), Canceled);
    EXPECT_EQ(operation->attempts, 0);
    EXPECT_TRUE(handler->prompts.empty());
}

TEST_F(FileOperationFramework, ErrorTextCarriesTheSystemsMessage) {
    auto operation = Base::MakeSmart<ProbeOperation>();
    operation->SetError(u"Error deleting 'x'", 0);
    EXPECT_EQ(operation->Text(), u"Error deleting 'x'");
    operation->SetError(u"Error deleting 'x'", ERROR_ACCESS_DENIED);
    const Base::String message = Platform::CUtil::GetErrorMessage(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(message.IsNullOrEmpty());
    EXPECT_EQ(operation->Text(), Base::String(u"Error deleting 'x'\n\n") + message);
}

// A progress sink that keeps the positions the ticker reports.
class PositionSink : public Platform::IProgress {
public:
    void Begin(int) override {}
    void SetPosition(int position) override { positions.push_back(position); }
    void SetText(const char16_t*) override {}
    void SetDetailText(const char16_t*) override {}
    void Finish(int) override {}
    std::vector<int> positions;
};

struct Batch {
    Base::SmartPtr<CFileOperationsProcessor> processor = Base::MakeSmart<CFileOperationsProcessor>();
    std::vector<Base::SmartPtr<ProbeOperation>> operations;

    Batch(std::initializer_list<OpResult> results) {
        for (OpResult result : results) {
            auto operation = Base::MakeSmart<ProbeOperation>();
            operation->useResult = true;
            operation->result = result;
            operations.push_back(operation);
            processor->Add(operation);
        }
    }
};

TEST_F(FileOperationFramework, ASkippedOperationDoesNotStopTheBatch) {
    Batch batch {Success, Skipped, Success};
    auto sink = Base::MakeSmart<PositionSink>();
    auto handler = Base::MakeSmart<ScriptedHandler>();
    EXPECT_EQ(batch.processor->Run(sink, nullptr, handler), 1);
    // Each completed stage is a third of the job; the skipped one counts as done.
    EXPECT_EQ(sink->positions, (std::vector<int> {0, 333, 666, 1000, 1000}));
}

TEST_F(FileOperationFramework, ACancelledOperationStopsTheBatch) {
    Batch batch {Success, Canceled, Success};
    batch.operations[2]->useResult = false;
    batch.operations[2]->outcomes = {1};
    auto sink = Base::MakeSmart<PositionSink>();
    EXPECT_EQ(batch.processor->Run(sink, nullptr, nullptr), 0);
    EXPECT_EQ(batch.operations[2]->attempts, 0);
    ASSERT_FALSE(sink->positions.empty());
    EXPECT_EQ(sink->positions.back(), 1000) << "the ticker is completed all the same";

    Batch failed {Failed, Success};
    failed.operations[1]->useResult = false;
    EXPECT_EQ(failed.processor->Run(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(failed.operations[1]->attempts, 0);
}

TEST_F(FileOperationFramework, NothingRunsWhenAnEstimateFailsOrSpaceIsShort) {
    Batch estimate {Success, Success};
    estimate.operations[0]->useResult = false;
    estimate.operations[1]->estimate = 0;
    auto handler = Base::MakeSmart<ScriptedHandler>();
    EXPECT_EQ(estimate.processor->Run(nullptr, nullptr, handler), 0);
    EXPECT_EQ(estimate.operations[0]->attempts, 0);
    EXPECT_TRUE(handler->errors.empty());

    Batch space {Success};
    space.operations[0]->useResult = false;
    space.operations[0]->bytes = 1ULL << 62; // more than any test volume has free
    space.operations[0]->reserveAt = Folder();
    EXPECT_EQ(space.processor->Run(nullptr, nullptr, handler), 0);
    EXPECT_EQ(space.operations[0]->attempts, 0);
    ASSERT_EQ(handler->errors.size(), 1u);
    EXPECT_EQ(handler->errors[0].find(u"There is not enough disk space available"), 0u);
}

TEST_F(FileOperationFramework, ALostPeerEndsTheRunWithZero) {
    Batch thrown {Success, Success};
    thrown.operations[0]->throwIo = true;
    thrown.operations[1]->useResult = false;
    EXPECT_EQ(thrown.processor->Run(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(thrown.operations[1]->attempts, 0);

    // The same in the middle of a real copy: the run ends and the half-written
    // temporary file and its handle are gone.
    Write(temp.Bytes("source"), std::string(3 << 20, 'x'));
    MakeFolder(temp.Bytes("out"));
    auto faulty = Base::MakeSmart<FaultyFileSystem>(fs.get());
    faulty->throwInstead = true;
    int reads = 0;
    faulty->failRead = [&](HANDLE) { return ++reads == 2; };
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    processor->Add(
        Base::MakeSmart<CCopyFileOperation>(Folder("", faulty), Info(temp.Bytes("source")), Folder("out", faulty)));
    EXPECT_EQ(processor->Run(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Listing(temp.Bytes("out")), "");
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
}

// A batch is told done only once each volume it wrote to took it, each copy judged by
// its own: the file window's copies (kept at their names whatever the flush found).
class BatchFlush : public FileOperationFramework {
protected:
    Base::String PathText(const std::string& name) { return Base::String::FromUtf8(temp.Bytes(name)); }
    // What the box says of a flush that failed with EIO.
    static Base::String Why() { return Platform::DescribeWin32Error(ERROR_IO_DEVICE); }
};

// The first file system's flush fails: the second is flushed all the same, and the
// copy on it is done; the one on the first is not, and the box says none reached it.
TEST_F(BatchFlush, EachFileSystemOfTheBatchIsFlushedAndJudgedOnItsOwn) {
    Write(temp.Bytes("a.txt"), "alpha");
    Write(temp.Bytes("b.txt"), "beta!");
    MakeFolder(temp.Bytes("toA"));
    MakeFolder(temp.Bytes("toB"));
    auto otherFs = Base::MakeSmart<CLocalFileSystem>(); // the other PC's, with volumes of its own to flush
    auto failing = Base::MakeSmart<FaultInjectingFileSystem>(fs.get());
    failing->flushError = ERROR_IO_DEVICE;
    auto healthy = Base::MakeSmart<FaultInjectingFileSystem>(otherFs.get());
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    processor->Add(Base::MakeSmart<CCopyFileOperation>(Folder(), Info(temp.Bytes("a.txt")), Folder("toA", failing)));
    processor->Add(Base::MakeSmart<CCopyFileOperation>(Folder(), Info(temp.Bytes("b.txt")), Folder("toB", healthy)));
    auto handler = Base::MakeSmart<ScriptedHandler>();
    EXPECT_EQ(processor->Run(nullptr, nullptr, handler), 0);
    EXPECT_EQ(failing->flushes, 1);
    EXPECT_EQ(healthy->flushes, 1) << "the file system after the failed one was never flushed";
    EXPECT_EQ(processor->get_Completed(), 1);
    EXPECT_EQ(processor->IsCompleted(0), 0);
    EXPECT_EQ(processor->IsCompleted(1), 1);
    ASSERT_EQ(handler->errors.size(), 1u);
    EXPECT_EQ(handler->errors[0],
              Base::String::Format(u"None of the copied files could be written to the disk of %s. Not written: 1 file "
                                   u"(5 bytes), '%s'. The files keep their names there, but they may not be whole.\n\n%s",
                                   failing->GetComputerName(), PathText("toA/a.txt"), Why())
                  .View());
    // Nothing is taken back.
    EXPECT_EQ(Read(temp.Bytes("toA/a.txt")), "alpha");
    EXPECT_EQ(Read(temp.Bytes("toB/b.txt")), "beta!");
}

// One file system, two destination folders, and only the volume of one failed: only the
// operation that copied there fails, and the box counts the files of both.
TEST_F(BatchFlush, OnlyTheOperationWhoseVolumeFailedFailsAndTheBoxCountsBoth) {
    MakeFolder(temp.Bytes("tree"));
    MakeFolder(temp.Bytes("tree/sub"));
    Write(temp.Bytes("tree/one.txt"), "111");
    Write(temp.Bytes("tree/sub/two.txt"), "2222");
    Write(temp.Bytes("tree/sub/three.txt"), "3333");
    Write(temp.Bytes("single.txt"), "single");
    MakeFolder(temp.Bytes("bad"));
    MakeFolder(temp.Bytes("good"));
    auto dest = Base::MakeSmart<FaultInjectingFileSystem>(fs.get());
    dest->flushError = ERROR_IO_DEVICE;
    dest->flushFailsUnder = std::u16string(PathText("bad").View());
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    // Copies made ahead (on the failing volume) and one after another (on the healthy one).
    processor->Add(Base::MakeSmart<CCopyDirectoryOperation>(Folder(), u"tree", Folder("bad", dest)));
    auto alone = Base::MakeSmart<CCopyDirectoryOperation>(Folder(), u"tree", Folder("good", dest));
    alone->set_PipelineDepth(1);
    processor->Add(alone);
    processor->Add(Base::MakeSmart<CCopyFileOperation>(Folder(), Info(temp.Bytes("single.txt")), Folder("good", dest)));
    auto handler = Base::MakeSmart<ScriptedHandler>();
    EXPECT_EQ(processor->Run(nullptr, nullptr, handler), 0);
    EXPECT_EQ(dest->flushes, 1) << "one flush for the batch";
    EXPECT_EQ(processor->get_Completed(), 2);
    EXPECT_EQ(processor->IsCompleted(0), 0);
    EXPECT_EQ(processor->IsCompleted(1), 1);
    EXPECT_EQ(processor->IsCompleted(2), 1);
    ASSERT_EQ(handler->errors.size(), 1u);
    EXPECT_EQ(handler->errors[0],
              Base::String::Format(u"The copied files could not all be written to the disk of %s. Written: 4 files "
                                   u"(17 bytes). Not written: 3 files (11 bytes), among them '%s'. The files not written "
                                   u"keep their names there, but they may not be whole.\n\n%s",
                                   dest->GetComputerName(), PathText("bad/tree/one.txt"), Why())
                  .View());
    EXPECT_EQ(Read(temp.Bytes("bad/tree/sub/three.txt")), "3333");
    EXPECT_EQ(processor->get_NotCopied().files, 0u);
}

// A peer lost in the middle of the batch ends it, and what can still be asked is
// settled: the file system whose peer is gone throws again at its flush, and the other
// one (flushed after it) is flushed all the same.
TEST_F(BatchFlush, AnExceptionMidBatchStillSettlesTheOtherFileSystems) {
    Write(temp.Bytes("a.txt"), "alpha");
    Write(temp.Bytes("big"), std::string(3 << 20, 'b'));
    MakeFolder(temp.Bytes("toPeer"));
    MakeFolder(temp.Bytes("here"));
    auto otherFs = Base::MakeSmart<CLocalFileSystem>();
    auto peer = Base::MakeSmart<FaultInjectingFileSystem>(otherFs.get());
    auto here = Base::MakeSmart<FaultInjectingFileSystem>(fs.get());
    // The five bytes sent, then the first block of the copy back: the next call throws.
    peer->loseAfterBytes = 6;
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    processor->Add(Base::MakeSmart<CCopyFileOperation>(Folder("", here), Info(temp.Bytes("a.txt")), Folder("toPeer", peer)));
    processor->Add(Base::MakeSmart<CCopyFileOperation>(Folder("", peer), Info(temp.Bytes("big")), Folder("here", here)));
    auto handler = Base::MakeSmart<ScriptedHandler>();
    EXPECT_EQ(processor->Run(nullptr, nullptr, handler), 0);
    EXPECT_TRUE(peer->lost);
    EXPECT_EQ(peer->flushes, 0) << "its flush threw";
    EXPECT_EQ(here->flushes, 1) << "the file system that still answers was left unflushed";
    // The copy to the peer stays as it ended: the loss is the batch's, told anyway.
    EXPECT_EQ(processor->get_Completed(), 1);
    EXPECT_EQ(processor->IsCompleted(0), 1);
    EXPECT_TRUE(handler->errors.empty()) << Base::String(handler->errors[0].c_str()).ToUtf8();
    EXPECT_EQ(Listing(temp.Bytes("here")), "");
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
}

// A move's own flush covers what the batch wrote before it: a copy that did not reach
// its disk there prompts nothing for a move whose own copy did, and is still told failed
// at the end, while the move's copy stays told written. Its source stays too: a disk of
// that PC failed in the batch, and may have taken copies it had confirmed with it.
TEST_F(BatchFlush, AMovesFlushJudgesItsOwnCopyAndKeepsWhatItFoundOfTheOthers) {
    Write(temp.Bytes("a.txt"), "alpha");
    Write(temp.Bytes("b.txt"), "beta");
    MakeFolder(temp.Bytes("bad"));
    MakeFolder(temp.Bytes("good"));
    auto dest = Base::MakeSmart<FaultInjectingFileSystem>(fs.get());
    dest->flushError = ERROR_IO_DEVICE;
    dest->flushFailsUnder = std::u16string(PathText("bad").View());
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    processor->Add(Base::MakeSmart<CCopyFileOperation>(Folder(), Info(temp.Bytes("a.txt")), Folder("bad", dest)));
    // Another file system object: moved by copy, then its source deleted.
    processor->Add(
        Base::MakeSmart<CMoveFileOperation>(Folder(), Info(temp.Bytes("b.txt")), Folder("good", dest), u"b.txt"));
    auto handler = Base::MakeSmart<ScriptedHandler>();
    EXPECT_EQ(processor->Run(nullptr, nullptr, handler), 0);
    EXPECT_TRUE(handler->prompts.empty()) << Base::String(handler->prompts[0].c_str()).ToUtf8();
    EXPECT_EQ(Read(temp.Bytes("b.txt")), "beta");
    EXPECT_EQ(Read(temp.Bytes("good/b.txt")), "beta");
    EXPECT_EQ(processor->IsCompleted(0), 0);
    EXPECT_EQ(processor->IsCompleted(1), 0);
    EXPECT_EQ(processor->get_Account().reached.files, 1u);
    EXPECT_EQ(processor->get_Account().sourcesKept.files, 1u);
    ASSERT_EQ(handler->errors.size(), 1u);
    EXPECT_EQ(handler->errors[0],
              Base::String::Format(u"The copied files could not all be written to the disk of %s. Written: 1 file "
                                   u"(4 bytes). Not written: 1 file (5 bytes), '%s'. The files not written keep their "
                                   u"names there, but they may not be whole.\n\n%s",
                                   dest->GetComputerName(), PathText("bad/a.txt"), Why())
                  .View());
}

// What a copy stopped at one of its prompts left not copied: the rest of the folder it
// was in and the operations after it, counted as their estimates found them.
TEST_F(BatchFlush, ACopyCancelledAtAPromptCountsWhatItLeft) {
    MakeFolder(temp.Bytes("tree"));
    Write(temp.Bytes("tree/one.txt"), "111");
    Write(temp.Bytes("tree/two.txt"), "2222");
    Write(temp.Bytes("after.txt"), "after");
    MakeFolder(temp.Bytes("out"));
    auto dest = Base::MakeSmart<FaultInjectingFileSystem>(fs.get());
    dest->writeBudget = 4; // the first file of the tree, whichever it is, fits; not the second
    dest->writeError = ERROR_ACCESS_DENIED;
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    auto tree = Base::MakeSmart<CCopyDirectoryOperation>(Folder(), u"tree", Folder("out", dest));
    tree->set_PipelineDepth(1);
    processor->Add(tree);
    processor->Add(Base::MakeSmart<CCopyFileOperation>(Folder(), Info(temp.Bytes("after.txt")), Folder("out", dest)));
    auto handler = Base::MakeSmart<ScriptedHandler>();
    handler->actions = {ErrorActionAbort};
    EXPECT_EQ(processor->Run(nullptr, nullptr, handler), 0);
    EXPECT_EQ(handler->prompts.size(), 1u);
    EXPECT_TRUE(processor->get_CanceledByAnswer());
    const bool oneFirst = Exists(temp.Bytes("out/tree/one.txt"));
    EXPECT_NE(oneFirst, Exists(temp.Bytes("out/tree/two.txt")));
    EXPECT_EQ(processor->get_NotCopied().files, 2u);
    EXPECT_EQ(processor->get_NotCopied().bytes, (oneFirst ? 4u : 3u) + 5u);

    // Cancelled through the cancel source instead: not at a prompt.
    Write(temp.Bytes("c.txt"), "c");
    auto cancel = Base::MakeSmart<CancelFlag>();
    cancel->flag = 1;
    auto another = Base::MakeSmart<CFileOperationsProcessor>();
    another->Add(Base::MakeSmart<CCopyFileOperation>(Folder(), Info(temp.Bytes("c.txt")), Folder("out", dest)));
    EXPECT_EQ(another->Run(nullptr, cancel, handler), 0);
    EXPECT_FALSE(another->get_CanceledByAnswer());
    EXPECT_EQ(another->get_NotCopied().files, 1u);
}

TEST_F(FileOperationFramework, NullArgumentsAreRefused) {
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    try {
        processor->Add(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"Argument fileOperation is NULL");
        delete e;
    }
}

} // namespace
} // namespace ZelvioLibTests
