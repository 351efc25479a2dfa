#include "FileOperationFixture.h"

#include "platform/Util.h"
#include "zelviolib/operations/CCopyFileOperation.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/operations/CFileOperationsProcessor.h"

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
