#include "transportsex/CallDispatcher.h"

#include "base/MemoryStream.h"

#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Transports;

namespace {

constexpr auto kLongWait = std::chrono::seconds(30);  // never reached in a passing test

// Collects the answers the dispatcher sends back.
class RecordingAgent : public ICallResponseAgent {
public:
    int SendResponse(Base::SmartPtr<CRpcRequest> request) override {
        std::lock_guard<std::mutex> hold(mutex_);
        responses_.push_back(request);
        changed_.notify_all();
        return 1;
    }
    // Waits until `count` answers were sent; true when they were.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, kLongWait, [&] { return responses_.size() >= count; });
    }
    std::vector<Base::SmartPtr<CRpcRequest>> Responses() {
        std::lock_guard<std::mutex> hold(mutex_);
        return responses_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Base::SmartPtr<CRpcRequest>> responses_;
};

// Answers with one byte: its tag.
class Tagged : public CChannelCallback {
public:
    explicit Tagged(unsigned char tag, int respond = 1) : tag_(tag), respond_(respond) {}
    void Invoke(CCallbackParams& params) override {
        Base::MemoryStream out;
        out.Write(&tag_, 1);
        params.SetOutput(&out);
    }
    int IsResponseRequired() override { return respond_; }

private:
    unsigned char tag_;
    int respond_;
};

// Blocks in Invoke until opened, counting how many are inside.
class Gate : public CChannelCallback {
public:
    void Invoke(CCallbackParams& params) override {
        std::unique_lock<std::mutex> hold(mutex_);
        ++inside_;
        changed_.notify_all();
        changed_.wait_for(hold, kLongWait, [&] { return open_; });
        params.outputBuffer = new Base::ByteArray(1);
        params.outputBuffer->set_Bytes(0, 1);
    }
    bool WaitInside(int count) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, kLongWait, [&] { return inside_ >= count; });
    }
    int Inside() {
        std::lock_guard<std::mutex> hold(mutex_);
        return inside_;
    }
    void Open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    bool open_ = false;
};

template <class Thrower>
class Throwing : public CChannelCallback {
public:
    explicit Throwing(int respond) : respond_(respond) {}
    void Invoke(CCallbackParams& params) override {
        params.outputBuffer->Resize(5);  // a half-written answer must not go out
        Thrower()();
    }
    int IsResponseRequired() override { return respond_; }

private:
    int respond_;
};

// Notes what happens to it, in order: "call" per call, "ended" per end of connection.
class Journal : public CChannelCallback {
public:
    void Invoke(CCallbackParams& params) override {
        Note("call");
        params.outputBuffer = new Base::ByteArray(1);
    }
    void OnConnectionEnded() override { Note("ended"); }
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, kLongWait, [&] { return events_.size() >= count; });
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }

private:
    void Note(const char* event) {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

Base::SmartPtr<CRpcRequest> Request(unsigned short id, const char16_t* name) {
    return new CRpcRequest(id, name, new Base::ByteArray());
}

} // namespace

TEST(CallDispatcher, RunsRegisteredProceduresByExactName) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    dispatcher.RegisterProcedure(u"GetFiles", new Tagged(1));
    dispatcher.RegisterProcedure(u"GetFiles", new Tagged(2));
    ASSERT_EQ(dispatcher.Start(2), 1);
    EXPECT_EQ(dispatcher.Start(2), 0);

    EXPECT_EQ(dispatcher.DispatchRequest(Request(1, u"getfiles")), 0);
    EXPECT_EQ(dispatcher.DispatchRequest(Request(2, u"GetFiles")), 1);
    ASSERT_TRUE(agent.WaitFor(1));
    dispatcher.Stop();
    auto responses = agent.Responses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0]->callId, 2);
    EXPECT_EQ(responses[0]->outputBuffer->get_Bytes(0), 2) << "the later registration answers";
    EXPECT_EQ(dispatcher.UnregisterProcedure(u"GetFiles"), 1);
    EXPECT_EQ(dispatcher.UnregisterProcedure(u"GetFiles"), 0);
}

// A queued call keeps the procedure it was queued with; later calls find none.
TEST(CallDispatcher, UnregisterWhileQueued) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    dispatcher.RegisterProcedure(u"P", new Tagged(7));
    EXPECT_EQ(dispatcher.DispatchRequest(Request(1, u"P")), 1);
    dispatcher.UnregisterProcedure(u"P");
    EXPECT_EQ(dispatcher.DispatchRequest(Request(2, u"P")), 0);
    ASSERT_EQ(dispatcher.Start(1), 1);
    ASSERT_TRUE(agent.WaitFor(1));
    dispatcher.Stop();
    EXPECT_EQ(agent.Responses()[0]->outputBuffer->get_Bytes(0), 7);
}

// Every kind of throw becomes an empty answer, even for one-way procedures; one-way
// procedures that return normally are not answered.
TEST(CallDispatcher, ThrowingProceduresAnswerEmpty) {
    struct BaseThrow {
        void operator()() { Base::Throw<Base::IOException>(u"disk gone"); }
    };
    struct BadAlloc {
        void operator()() { throw std::bad_alloc(); }
    };
    struct StdException {
        void operator()() { throw std::runtime_error("boom"); }
    };
    struct Anything {
        void operator()() { throw 42; }
    };
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    dispatcher.RegisterProcedure(u"OneWay", new Tagged(1, 0));
    dispatcher.RegisterProcedure(u"Base", new Throwing<BaseThrow>(1));
    dispatcher.RegisterProcedure(u"BadAlloc", new Throwing<BadAlloc>(0));
    dispatcher.RegisterProcedure(u"Std", new Throwing<StdException>(1));
    dispatcher.RegisterProcedure(u"Any", new Throwing<Anything>(0));
    ASSERT_EQ(dispatcher.Start(1), 1);
    unsigned short id = 1;
    for (const char16_t* name : {u"OneWay", u"Base", u"BadAlloc", u"Std", u"Any"})
        ASSERT_EQ(dispatcher.DispatchRequest(Request(id++, name)), 1);
    dispatcher.RegisterProcedure(u"Last", new Tagged(9));
    ASSERT_EQ(dispatcher.DispatchRequest(Request(id++, u"Last")), 1);
    ASSERT_TRUE(agent.WaitFor(5));
    dispatcher.Stop();

    auto responses = agent.Responses();
    ASSERT_EQ(responses.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(responses[static_cast<std::size_t>(i)]->callId, i + 2);
        EXPECT_EQ(responses[static_cast<std::size_t>(i)]->outputBuffer->get_Length(), 0u);
    }
    EXPECT_EQ(responses[4]->outputBuffer->get_Bytes(0), 9) << "the worker survived every throw";
}

TEST(CallDispatcher, NinthCallWaitsAndStopLeavesItUnrun) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    Base::SmartPtr<Gate> gate = new Gate();
    dispatcher.RegisterProcedure(u"Slow", gate.get());
    ASSERT_EQ(dispatcher.Start(8), 1);
    for (unsigned short id = 1; id <= 8; ++id) dispatcher.DispatchRequest(Request(id, u"Slow"));
    ASSERT_TRUE(gate->WaitInside(8));
    dispatcher.DispatchRequest(Request(9, u"Slow"));
    EXPECT_EQ(dispatcher.GetQueuedCount(), 1);
    EXPECT_EQ(gate->Inside(), 8);

    std::thread stopper([&] { dispatcher.Stop(); });
    while (dispatcher.IsRunning()) std::this_thread::yield();
    gate->Open();
    stopper.join();

    EXPECT_EQ(agent.Responses().size(), 8u) << "the running eight finish and answer";
    EXPECT_EQ(gate->Inside(), 8);
    EXPECT_EQ(dispatcher.GetQueuedCount(), 1) << "the ninth stays queued, never run";
}

// Each procedure hears once that the connection ended, after the calls queued before.
TEST(CallDispatcher, ProceduresHearOfTheEndOfTheConnectionAfterItsCalls) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    Base::SmartPtr<Journal> files = new Journal();
    Base::SmartPtr<Journal> other = new Journal();
    dispatcher.RegisterProcedure(u"CreateFile", files.get());
    dispatcher.RegisterProcedure(u"CloseFile", files.get());
    dispatcher.RegisterProcedure(u"Other", other.get());
    dispatcher.DispatchRequest(Request(1, u"CreateFile"));
    dispatcher.DispatchRequest(Request(2, u"CloseFile"));
    dispatcher.ConnectionEnded();
    ASSERT_EQ(dispatcher.Start(1), 1);
    ASSERT_TRUE(files->WaitFor(3));
    ASSERT_TRUE(other->WaitFor(1));
    ASSERT_TRUE(agent.WaitFor(2));
    dispatcher.Stop();
    EXPECT_EQ(files->Events(), (std::vector<std::string>{"call", "call", "ended"}));
    EXPECT_EQ(other->Events(), (std::vector<std::string>{"ended"}));
    EXPECT_EQ(agent.Responses().size(), 2u) << "the notice is not answered";
}

// A session's end drops its queued calls but not the notice that a connection ended,
// which counts for no input bytes.
TEST(CallDispatcher, ClearingTheQueueKeepsTheNoticeThatTheConnectionEnded) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    Base::SmartPtr<Journal> files = new Journal();
    dispatcher.RegisterProcedure(u"CreateFile", files.get());
    dispatcher.DispatchRequest(Request(1, u"CreateFile"));
    dispatcher.ConnectionEnded();
    dispatcher.DispatchRequest(Request(2, u"CreateFile"));
    dispatcher.ClearQueued();
    EXPECT_EQ(dispatcher.GetQueuedCount(), 1);
    EXPECT_EQ(dispatcher.GetInFlightBytes(), 0u);
    ASSERT_EQ(dispatcher.Start(1), 1);
    ASSERT_TRUE(files->WaitFor(1));
    dispatcher.Stop();
    EXPECT_EQ(files->Events(), (std::vector<std::string>{"ended"}));
    EXPECT_TRUE(agent.Responses().empty());
}

TEST(CallDispatcher, NinthCallRunsWhenAWorkerFrees) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    Base::SmartPtr<Gate> gate = new Gate();
    dispatcher.RegisterProcedure(u"Slow", gate.get());
    ASSERT_EQ(dispatcher.Start(8), 1);
    for (unsigned short id = 1; id <= 9; ++id) dispatcher.DispatchRequest(Request(id, u"Slow"));
    ASSERT_TRUE(gate->WaitInside(8));
    gate->Open();
    ASSERT_TRUE(agent.WaitFor(9));
    dispatcher.Stop();
    EXPECT_EQ(gate->Inside(), 9);
}

// Calls from two threads at once, eight workers: every call runs and is answered exactly
// once, none is lost between the queue and the wake-ups of the workers.
TEST(CallDispatcher, EveryCallRunsOnceWhileCallsArriveFromSeveralThreads) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    dispatcher.RegisterProcedure(u"P", new Tagged(1));
    ASSERT_EQ(dispatcher.Start(8), 1);
    constexpr int kPerThread = 2000;
    auto send = [&](int first) {
        for (int i = 0; i < kPerThread; ++i)
            dispatcher.DispatchRequest(Request(static_cast<unsigned short>(first + i), u"P"));
    };
    std::thread one(send, 0);
    std::thread two(send, kPerThread);
    one.join();
    two.join();
    ASSERT_TRUE(agent.WaitFor(2 * kPerThread));
    dispatcher.Stop();
    std::vector<int> runs(2 * kPerThread);
    for (const auto& response : agent.Responses()) ++runs[response->callId];
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), 2 * kPerThread);
}

// Records the order its calls run in and how many ran at once.
class OrderedJournal : public CChannelCallback {
public:
    void Invoke(CCallbackParams& params) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            most_ = std::max(most_, ++inside_);
            order_.push_back(params.inputBuffer->get_Bytes(0));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard<std::mutex> hold(mutex_);
        --inside_;
    }
    int IsResponseRequired() override { return 0; }
    bool IsOrdered() override { return true; }
    std::vector<int> Order() {
        std::lock_guard<std::mutex> hold(mutex_);
        return order_;
    }
    int Most() {
        std::lock_guard<std::mutex> hold(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::vector<int> order_;
    int inside_ = 0;
    int most_ = 0;
};

// Input events to a remote screen: a button press must not overtake the pointer move
// sent before it, whichever worker takes which call; the other procedures' calls still
// run beside them.
TEST(CallDispatcher, AnOrderedProceduresCallsRunOneAtATimeInArrivalOrder) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    Base::SmartPtr<OrderedJournal> input = new OrderedJournal();
    Base::SmartPtr<Gate> gate = new Gate();
    dispatcher.RegisterProcedure(u"Input", input.get());
    dispatcher.RegisterProcedure(u"Slow", gate.get());
    ASSERT_EQ(dispatcher.Start(8), 1);
    dispatcher.DispatchRequest(Request(1000, u"Slow"));
    ASSERT_TRUE(gate->WaitInside(1));
    std::vector<int> sent;
    for (int i = 0; i < 200; ++i) {
        Base::SmartPtr<CRpcRequest> request = Request(static_cast<unsigned short>(i), u"Input");
        request->inputBuffer = new Base::ByteArray(1);
        request->inputBuffer->set_Bytes(0, static_cast<unsigned char>(i));
        sent.push_back(i % 256);
        dispatcher.DispatchRequest(request);
    }
    const auto until = std::chrono::steady_clock::now() + kLongWait;
    while (input->Order().size() < sent.size() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(input->Order(), sent);
    EXPECT_EQ(input->Most(), 1);
    EXPECT_EQ(gate->Inside(), 1) << "the slow call ran beside them";
    gate->Open();
    dispatcher.Stop();
}

// A worker that has just answered a call looks at the queue for a moment before it
// sleeps, and calls queued meanwhile wake nobody: a burst of slow calls right after an
// answer must still reach as many workers as there are calls, not wait behind the first.
TEST(CallDispatcher, ABurstQueuedWhileAWorkerLooksRunsSideBySide) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    dispatcher.RegisterProcedure(u"Quick", new Tagged(1));
    ASSERT_EQ(dispatcher.Start(8), 1);
    unsigned short id = 0;
    for (int round = 0; round < 20; ++round) {
        Base::SmartPtr<Gate> gate = new Gate();
        dispatcher.RegisterProcedure(u"Slow", gate.get());
        dispatcher.DispatchRequest(Request(++id, u"Quick"));
        ASSERT_TRUE(agent.WaitFor(id));
        for (int i = 0; i < 8; ++i) dispatcher.DispatchRequest(Request(++id, u"Slow"));
        ASSERT_TRUE(gate->WaitInside(8)) << "round " << round;
        gate->Open();
        ASSERT_TRUE(agent.WaitFor(id));
    }
    dispatcher.Stop();
}

TEST(CallDispatcher, Arguments) {
    RecordingAgent agent;
    EXPECT_THROWS_MESSAGE(CCallDispatcher(nullptr), u"Argument ResponseAgent is NULL");
    CCallDispatcher dispatcher(&agent);
    EXPECT_THROWS_MESSAGE(dispatcher.RegisterProcedure(nullptr, new Tagged(1)), u"Argument CallbackName is NULL");
    EXPECT_THROWS_MESSAGE(dispatcher.RegisterProcedure(u"X", nullptr), u"Argument Callback is NULL");
    EXPECT_THROWS_MESSAGE(dispatcher.UnregisterProcedure(nullptr), u"Argument CallbackName is NULL");
    EXPECT_THROWS_MESSAGE(dispatcher.DispatchRequest(nullptr), u"Argument Request is NULL");
    EXPECT_THROWS_MESSAGE(CDispatchedRequest(nullptr, new Tagged(1)), u"Argument request is NULL");
    EXPECT_THROWS_MESSAGE(CDispatchedRequest(Request(1, u"X"), nullptr), u"Argument callback is NULL");
}

TEST(CallDispatcher, CountsTheBytesOfCallsQueuedOrRunningAndHeldWorkersStartNoNewCall) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent);
    Base::SmartPtr<Gate> gate = new Gate();
    dispatcher.RegisterProcedure(u"Gate", gate);
    const auto call = [](unsigned short id, unsigned size) {
        return Base::SmartPtr<CRpcRequest>(new CRpcRequest(id, u"Gate", new Base::ByteArray(size)));
    };
    ASSERT_EQ(dispatcher.Start(1), 1);
    dispatcher.DispatchRequest(call(1, 100));
    ASSERT_TRUE(gate->WaitInside(1));
    dispatcher.SetHeld(true);
    dispatcher.DispatchRequest(call(2, 20));
    dispatcher.DispatchRequest(call(3, 3));
    EXPECT_EQ(123u, dispatcher.GetInFlightBytes());  // one running, two queued

    gate->Open();
    ASSERT_TRUE(agent.WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, gate->Inside());  // held: the queued calls wait
    EXPECT_EQ(23u, dispatcher.GetInFlightBytes());

    dispatcher.ClearQueued();
    EXPECT_EQ(0u, dispatcher.GetInFlightBytes());
    dispatcher.SetHeld(false);
    dispatcher.DispatchRequest(call(4, 5));
    ASSERT_TRUE(agent.WaitFor(2));
    EXPECT_EQ(4, agent.Responses()[1]->callId);  // the dropped calls never ran
    dispatcher.Stop();
}

namespace {

// Its answer may take as many bytes as its input is long; records the limit it ran with.
class Producing : public CChannelCallback {
public:
    std::optional<std::uint64_t> GetAnswerBound(CCallbackParams& params) override {
        return params.inputBuffer->get_Length();
    }
    void Invoke(CCallbackParams& params) override {
        std::lock_guard<std::mutex> hold(mutex_);
        limits_.push_back(params.answerLimit);
        params.outputBuffer = new Base::ByteArray(1);
    }
    std::vector<std::uint64_t> Limits() {
        std::lock_guard<std::mutex> hold(mutex_);
        return limits_;
    }

private:
    std::mutex mutex_;
    std::vector<std::uint64_t> limits_;
};

} // namespace

// What a call may produce counts against the answer bound before it runs, together with
// the answers not yet sent: the call waits for room (small answers do not), runs once it
// fits or nothing else is outstanding, and is given up when its connection ends.
TEST(CallDispatcher, ACallsAnswerCountsAgainstTheBoundBeforeItRuns) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent, 100);
    std::atomic<std::uint64_t> sending{0};
    dispatcher.get_Answers().SetSendingSource([&] { return sending.load(); });
    Base::SmartPtr<Producing> producing = new Producing();
    dispatcher.RegisterProcedure(u"Produce", producing);
    dispatcher.RegisterProcedure(u"Small", new Tagged(7));
    const auto call = [](unsigned short id, const char16_t* name, unsigned bound) {
        return Base::SmartPtr<CRpcRequest>(new CRpcRequest(id, name, new Base::ByteArray(bound)));
    };
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    ASSERT_EQ(dispatcher.Start(4), 1);

    dispatcher.DispatchRequest(call(1, u"Produce", 60));
    ASSERT_TRUE(agent.WaitFor(1));
    EXPECT_EQ(producing->Limits(), std::vector<std::uint64_t>{60});

    sending = 50;  // 50 + 60 > 100: the next one waits, a small answer does not
    dispatcher.DispatchRequest(call(2, u"Produce", 60));
    dispatcher.DispatchRequest(call(3, u"Small", 0));
    ASSERT_TRUE(agent.WaitFor(2));
    settle();
    EXPECT_EQ(agent.Responses()[1]->callId, 3);
    EXPECT_EQ(producing->Limits().size(), 1u);
    sending = 40;  // fits now
    dispatcher.get_Answers().OnSent();
    ASSERT_TRUE(agent.WaitFor(3));
    EXPECT_EQ(agent.Responses()[2]->callId, 2);

    sending = 90;
    dispatcher.DispatchRequest(call(4, u"Produce", 60));
    settle();
    dispatcher.ClearQueued();  // the connection ended: the waiting call is given up
    sending = 0;
    dispatcher.get_Answers().OnSent();
    dispatcher.DispatchRequest(call(5, u"Produce", 250));  // larger than the bound, alone
    ASSERT_TRUE(agent.WaitFor(4));
    settle();
    ASSERT_EQ(agent.Responses().size(), 4u);
    EXPECT_EQ(agent.Responses()[3]->callId, 5);
    EXPECT_EQ(producing->Limits(), (std::vector<std::uint64_t>{60, 60, 250}));
    EXPECT_EQ(dispatcher.get_Answers().get_Reserved(), 0u);
    dispatcher.Stop();
}

namespace {

// Counts its judgings and runs; its judgement throws while `throws` is set (a request
// too short for its fields, say).
class Judged : public CChannelCallback {
public:
    explicit Judged(bool throws) : throws_(throws) {}
    std::optional<std::uint64_t> GetAnswerBound(CCallbackParams&) override {
        ++judgings_;
        if (throws_)
            Base::Throw<Base::InvalidOperationException>(u"cannot be judged");
        return 10;
    }
    void Invoke(CCallbackParams& params) override {
        ++runs_;
        params.outputBuffer = new Base::ByteArray(static_cast<unsigned>(params.answerLimit));
    }
    int Judgings() const { return judgings_.load(); }
    int Runs() const { return runs_.load(); }

private:
    const bool throws_;
    std::atomic<int> judgings_{0};
    std::atomic<int> runs_{0};
};

// Counts a compressed copy beside every answer, as a compressing channel does.
class CopyingAgent : public RecordingAgent {
public:
    std::uint64_t GetAnswerCost(std::uint64_t answerBytes) override { return 2 * answerBytes; }
};

} // namespace

// A call is judged once and answers what was judged; one whose bound cannot be judged is
// not run at all (never run without a bound): its caller gets the empty answer of a
// failed call. Either way nothing stays reserved.
TEST(CallDispatcher, ACallIsJudgedOnceAndOneThatCannotBeJudgedIsNotRun) {
    RecordingAgent agent;
    CCallDispatcher dispatcher(&agent, 1000);
    dispatcher.get_Answers().SetSendingSource([] { return std::uint64_t{0}; });
    Base::SmartPtr<Judged> judged = new Judged(false);
    Base::SmartPtr<Judged> unjudgeable = new Judged(true);
    dispatcher.RegisterProcedure(u"Judged", judged);
    dispatcher.RegisterProcedure(u"Unjudgeable", unjudgeable);
    ASSERT_EQ(dispatcher.Start(1), 1);

    dispatcher.DispatchRequest(new CRpcRequest(1, u"Judged", new Base::ByteArray()));
    ASSERT_TRUE(agent.WaitFor(1));
    EXPECT_EQ(judged->Judgings(), 1);
    EXPECT_EQ(judged->Runs(), 1);
    EXPECT_EQ(agent.Responses()[0]->outputBuffer->get_Length(), 10u);

    dispatcher.DispatchRequest(new CRpcRequest(2, u"Unjudgeable", new Base::ByteArray(3)));
    ASSERT_TRUE(agent.WaitFor(2));
    EXPECT_EQ(unjudgeable->Judgings(), 1);
    EXPECT_EQ(unjudgeable->Runs(), 0);
    EXPECT_EQ(agent.Responses()[1]->callId, 2);
    EXPECT_EQ(agent.Responses()[1]->outputBuffer->get_Length(), 0u);
    EXPECT_EQ(dispatcher.get_Answers().get_Reserved(), 0u);
    dispatcher.Stop();
}

// What the agent makes of an answer on its way (a compressed copy) counts with it: with
// 100 bytes waiting to be sent, an answer of 60 that costs 120 does not fit a bound of
// 200 until they have gone.
TEST(CallDispatcher, TheAgentsCopyOfAnAnswerCountsAgainstTheBound) {
    CopyingAgent agent;
    CCallDispatcher dispatcher(&agent, 200);
    std::atomic<std::uint64_t> sending{100};
    dispatcher.get_Answers().SetSendingSource([&] { return sending.load(); });
    dispatcher.RegisterProcedure(u"Produce", new Producing());
    ASSERT_EQ(dispatcher.Start(2), 1);
    dispatcher.DispatchRequest(new CRpcRequest(1, u"Produce", new Base::ByteArray(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(agent.Responses().size(), 0u);
    sending = 0;
    dispatcher.get_Answers().OnSent();
    ASSERT_TRUE(agent.WaitFor(1));
    dispatcher.Stop();
}
