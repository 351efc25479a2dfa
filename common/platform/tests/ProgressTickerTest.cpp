/*
 * Checks the arithmetic that turns ticks in named, weighted stages into a position from 0 to 1000
 * on a progress sink. Stages are added first, Begin fixes the total and reports 0, and ticks,
 * completions and resets then report the overall share. An adapter works the other way round: it
 * takes Begin and SetPosition from a sub-job with its own total and passes them on as ticks. The
 * sinks here record what they are told, so whole sequences can be compared.
 */
#include "base/Exception.h"
#include "platform/EmptyProgress.h"
#include "platform/ProgressTicker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using Platform::CProgressTicker;

namespace {

// Remembers the positions reported to it.
class PositionSink : public Platform::IProgress {
public:
    void Begin(int total) override { begins.push_back(total); }
    void SetPosition(int position) override { positions.push_back(position); }
    void SetText(const char16_t*) override {}
    void SetDetailText(const char16_t*) override {}
    void Finish(int) override {}
    std::vector<int> begins;
    std::vector<int> positions;
};

class TickCounter : public Platform::ISimpleProgress {
public:
    void Tick(ULONGLONG count) override { ticks.push_back(count); }
    std::vector<ULONGLONG> ticks;
};

// The exceptions are thrown as pointers, so the message is copied out before the object is
// deleted. An exception of another type passes through to the test.
template <class E>
std::string ThrownBy(auto&& call) {
    try {
        call();
    } catch (E* e) {
        std::string message = e->Message.ToUtf8();
        delete e;
        return message;
    }
    return "(nothing thrown)";
}

using Positions = std::vector<int>;

} // namespace

TEST(ProgressTicker, WeightedStagesReportPerMille) {
    Base::SmartPtr<PositionSink> sink = new PositionSink;
    CProgressTicker ticker(sink);
    ticker.AddStage(u"a", 100);
    ticker.AddStage(u"b", 300);
    ticker.Begin();
    EXPECT_EQ(sink->begins, (Positions{1000}));
    ticker.TickStage(u"a", 150); // capped at the stage's weight
    ticker.TickStage(u"unknown", 5);
    ticker.CompleteStage(u"b");
    ticker.ResetStage(u"a");
    ticker.Complete();
    // The total weight is 400. Begin gives 0; stage a, capped at 100, gives 100 / 400 = 250; the
    // unknown stage changes nothing but still reports 250; b completes to 400 / 400 = 1000;
    // resetting a falls back to 300 / 400 = 750; Complete reports 1000 whatever the stages hold.
    EXPECT_EQ(sink->positions, (Positions{0, 250, 250, 1000, 750, 1000}));
}

TEST(ProgressTicker, PercentTicks) {
    // NaN compares false with both bounds, so a test for f < 0 or f > 1 alone would let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> fractions;
        // In units of stage weight, not per mille: 0.5 of weight 3 is 1.5, cut to 1, and 1 of 3
        // reports as 333. The fraction 0.34 gives 1.02, which is also cut to 1.
        ULONGLONG position;
        Positions reports;
    } cases[] = {
        {{0.5}, 1, {0, 333}},                 // weight 3 of 3
        {{1.5}, 0, {0}},                      // out of range: ignored, no report
        {{-0.1}, 0, {0}},
        {{nan}, 0, {0}},
        {{1.0, 0.34}, 1, {0, 1000, 333}},     // a smaller fraction moves back
    };
    // The leading 0 in each expected list is the report made by Begin.
    for (const auto& c : cases) {
        Base::SmartPtr<PositionSink> sink = new PositionSink;
        CProgressTicker ticker(sink);
        ticker.AddStage(u"s", 3);
        ticker.Begin();
        for (double f : c.fractions)
            ticker.TickStagePercent(u"s", f);
        EXPECT_EQ(ticker.GetDone(), c.position);
        EXPECT_EQ(sink->positions, c.reports);
    }
}

TEST(ProgressTicker, StagesBeforeAndAfterBegin) {
    Base::SmartPtr<PositionSink> sink = new PositionSink;
    CProgressTicker ticker(sink);
    ticker.AddStage(u"x", 10);
    ticker.AddStage(u"x", 30); // replaces the first
    EXPECT_EQ(ThrownBy<Base::InvalidOperationException>([&] { ticker.TickStage(u"x", 1); }),
              "Need to call Begin() first");
    EXPECT_EQ(ThrownBy<Base::InvalidOperationException>([&] { ticker.TickStagePercent(u"x", 1); }),
              "Need to call Begin() first");
    // The name is checked before the state: a null name gives this exception although Begin has
    // not been called.
    EXPECT_EQ(ThrownBy<Base::ArgumentNullException>([&] { ticker.TickStage(nullptr, 1); }), "Argument Name is NULL");
    ticker.Begin();
    // Once begun, a new stage is dropped without an exception, and the total stays 30, the weight
    // of the second "x".
    ticker.AddStage(u"late", 50);
    EXPECT_EQ(ticker.GetStage(u"late"), nullptr);
    // The lookup answers null for a null name, whereas the calls that change a stage throw.
    EXPECT_EQ(ticker.GetStage(nullptr), nullptr);
    EXPECT_EQ(ticker.GetTotal(), 30u);
    // A tick made on the stage itself reports through the ticker too: 15 of 30 is 500.
    ticker.GetStage(u"x")->Tick(15);
    EXPECT_EQ(sink->positions.back(), 500);

    for (auto call : std::vector<std::function<void()>>{[&] { ticker.AddStage(nullptr, 1); },
                                                         [&] { ticker.TickStage(nullptr, 1); },
                                                         [&] { ticker.TickStagePercent(nullptr, 1); },
                                                         [&] { ticker.CompleteStage(nullptr); }})
        EXPECT_EQ(ThrownBy<Base::ArgumentNullException>(call), "Argument Name is NULL");
    // The constructor writes "name" in lower case where the ticker's methods write "Name"; the
    // texts are compared exactly, so the difference has to stay.
    EXPECT_EQ(ThrownBy<Base::ArgumentNullException>([&] { Platform::CProgressStage(&ticker, nullptr, 1); }),
              "Argument name is NULL");
    EXPECT_EQ(ThrownBy<Base::ArgumentNullException>([&] { Platform::CProgressStage(nullptr, u"n", 1); }),
              "Argument Ticker is NULL");
    EXPECT_EQ(ThrownBy<Base::ArgumentNullException>([&] { Platform::CProgressStageAdapter(nullptr, 1); }),
              "Argument simpleProgress is NULL");
}

// Nothing to weigh, no sink, or counts at the edge of 64 bits: sound numbers, no division by zero.
TEST(ProgressTicker, EdgeTotals) {
    Base::SmartPtr<PositionSink> sink = new PositionSink;
    CProgressTicker empty(sink);
    empty.AddStage(u"z", 0);
    empty.Begin();
    empty.TickStage(u"z", 5);
    empty.CompleteStage(u"z");
    EXPECT_EQ(sink->positions, (Positions{0, 0, 0}));

    // Without a sink the ticker still counts. Complete leaves the count at 4, so it reports the
    // end without filling the stages.
    CProgressTicker silent(nullptr);
    silent.AddStage(u"s", 10);
    silent.Begin();
    silent.TickStage(u"s", 4);
    silent.SetText(u"t");
    silent.Complete();
    EXPECT_EQ(silent.GetDone(), 4u);

    const ULONGLONG huge = std::numeric_limits<ULONGLONG>::max();
    CProgressTicker big(nullptr);
    big.AddStage(u"b", huge - 1);
    big.Begin();
    big.TickStage(u"b", 10);
    // In 64 bits 10 + (2^64 - 1) is 9, so a cap applied after the addition would come too late.
    big.TickStage(u"b", huge); // would wrap round without the cap
    EXPECT_EQ(big.GetDone(), huge - 1);
    // A double cannot hold 2^64 - 2 and rounds it to 2^64, which does not fit in ULONGLONG, so a
    // full fraction must still end at the exact weight.
    big.TickStagePercent(u"b", 1.0);
    EXPECT_EQ(big.GetDone(), huge - 1);
}

TEST(ProgressStageAdapter, TicksOnlyForward) {
    Base::SmartPtr<TickCounter> counter = new TickCounter;
    Platform::CProgressStageAdapter adapter(counter, 1000);
    adapter.Begin(10);
    // Ten steps map to 1000 ticks, and each call passes on just the increase: 5 sends 500, 3 lies
    // behind and sends nothing, 10 sends another 500, and 50 is capped at the total and adds
    // nothing.
    for (int p : {5, 3, 10, 50})
        adapter.SetPosition(p);
    EXPECT_EQ(counter->ticks, (std::vector<ULONGLONG>{500, 500}));

    Base::SmartPtr<TickCounter> none = new TickCounter;
    Platform::CProgressStageAdapter zero(none, 1000);
    // With a total of 0 there is no scale to map positions by, so no tick is sent.
    zero.Begin(0);
    zero.SetPosition(5);
    EXPECT_TRUE(none->ticks.empty());
}

TEST(ProgressStageAdapter, DrivesItsStage) {
    Base::SmartPtr<PositionSink> sink = new PositionSink;
    CProgressTicker ticker(sink);
    ticker.AddStage(u"a", 200);
    ticker.AddStage(u"b", 200);
    EXPECT_FALSE(ticker.GetStageProgress(u"none"));
    EXPECT_FALSE(ticker.GetStageProgress(nullptr));
    Base::SmartPtr<Platform::CProgressStageAdapter> adapter = ticker.GetStageProgress(u"b");
    ASSERT_TRUE(adapter);
    ticker.Begin();
    // Sets the sub-job's own total and reports nothing to the sink. One step of 4 is 50 of the
    // stage's 200, or 50 / 400 = 125 overall; all four give 200 / 400 = 500.
    adapter->Begin(4);
    adapter->SetPosition(1);
    adapter->SetPosition(4);
    EXPECT_EQ(sink->positions, (Positions{0, 125, 500}));
}

TEST(EmptyProgress, OneInstanceThatIgnoresEverything) {
    Base::SmartPtr<Platform::CEmptyProgress> a = Platform::CEmptyProgress::Instance();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), Platform::CEmptyProgress::Instance().get());
    // The same object also serves where a simple progress is expected; the calls pass by having no
    // effect.
    Base::SmartPtr<Platform::ISimpleProgress> asSimple = a;
    asSimple->Tick(5);
    asSimple->SetText(u"x");
}
