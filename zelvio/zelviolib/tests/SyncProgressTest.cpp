/*
 * Drives CSyncProgress through estimates, Begin and ticks, and compares the calls that reach a
 * recording sink with the full expected list, so a surplus report fails as surely as a missing
 * one. Estimates come first, since they set the total against which ticked bytes are scaled to 400
 * positions. Conflicts are kept apart from plain bytes: one account goes by item name and moves
 * the position, another goes by the pair of paths and gives the copies still left.
 */
#include "base/Exception.h"
#include "platform/IProgress.h"
#include "zelviolib/sync/CSyncProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZelvioLibTests {
namespace {

using ZelvioLib::CSyncProgress;

// Records every call as a short text.
class RecordingProgress : public Platform::IProgress {
public:
    void Begin(int total) override { calls.push_back("begin " + std::to_string(total)); }
    void SetPosition(int position) override { calls.push_back(std::to_string(position)); }
    void SetText(const char16_t* text) override { calls.push_back("text " + Base::String(text).ToUtf8()); }
    void SetDetailText(const char16_t*) override { calls.push_back("detail"); }
    void Finish(int) override { calls.push_back("finish"); }
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(SyncProgress, ReportsOnlyChangesOfTheWholePosition) {
    auto sink = Base::MakeSmart<RecordingProgress>();
    auto progress = Base::MakeSmart<CSyncProgress>(sink.get());
    progress->AddEstimate(600);
    progress->AddEstimate(400);
    EXPECT_EQ(progress->get_TotalBytes(), 1000u);
    EXPECT_EQ(progress->get_ItemCount(), 2u);
    progress->Begin();
    // The sink's list grows over all steps, so a row that repeats the one before it means that the
    // tick reported nothing. 300 of 1000 bytes give 300 x 400 / 1000 = 120. The last row guards
    // against wrapping: 1000 + UINT64_MAX would come round to 999, which is position 399.
    const struct {
        std::uint64_t bytes;
        Calls after;
    } steps[] = {
        {300, {"begin 400", "120"}},
        {1, {"begin 400", "120"}},        // 301 / 1000 x 400 = 120.4
        {0, {"begin 400", "120"}},
        {10000, {"begin 400", "120", "400"}}, // overflow stops at the end
        {1, {"begin 400", "120", "400"}},
        {UINT64_MAX, {"begin 400", "120", "400"}},
    };
    for (const auto& step : steps) {
        progress->Tick(step.bytes);
        EXPECT_EQ(sink->calls, step.after) << "after a tick of " << step.bytes;
    }
}

TEST(SyncProgress, WholePositionsAreExact) {
    // Truncating the floating-point quotient 290 / 1000 x 400 gives 115, one short.
    auto sink = Base::MakeSmart<RecordingProgress>();
    auto progress = Base::MakeSmart<CSyncProgress>(sink.get());
    progress->AddEstimate(1000);
    progress->Begin();
    progress->Tick(290);
    EXPECT_EQ(sink->calls, (Calls{"begin 400", "116"}));
}

TEST(SyncProgress, EstimateOfZeroBytes) {
    auto sink = Base::MakeSmart<RecordingProgress>();
    auto progress = Base::MakeSmart<CSyncProgress>(sink.get());
    progress->Begin();
    // With nothing estimated the total reads 1 after Begin, so scaling never divides by zero. Five
    // bytes then overshoot the total and stop at 400.
    EXPECT_EQ(progress->get_TotalBytes(), 1u);
    progress->Tick(5);
    EXPECT_EQ(sink->calls, (Calls{"begin 400", "400"}));
}

TEST(SyncProgress, ConflictsTickOnceByName) {
    auto sink = Base::MakeSmart<RecordingProgress>();
    auto progress = Base::MakeSmart<CSyncProgress>(sink.get());
    progress->AddEstimate(600);
    progress->EstimateConflict(u"a.txt", 100);
    progress->EstimateConflict(u"a.txt", 200); // both sizes count; the second is ticked
    progress->EstimateConflict(u"b.txt", 100);
    // 600 + 100 + 200 + 100 bytes, and one item for each of the four estimates, the repeated name
    // included.
    EXPECT_EQ(progress->get_TotalBytes(), 1000u);
    EXPECT_EQ(progress->get_ItemCount(), 4u);
    progress->Begin();
    progress->TickConflict(u"a.txt");
    progress->TickConflict(u"a.txt");
    progress->TickConflict(u"never estimated");
    // Only the first tick of a.txt counts, with its later size: 200 x 400 / 1000 = 80. The repeat
    // and the unknown name add nothing; b.txt then brings the sum to 300, position 120.
    EXPECT_EQ(sink->calls, (Calls{"begin 400", "80"}));
    progress->TickConflict(u"b.txt");
    EXPECT_EQ(sink->calls, (Calls{"begin 400", "80", "120"}));

    // The unary plus turns each lambda into a plain function pointer, which gives the two list
    // elements one common type.
    for (auto call : {+[](CSyncProgress* p) { p->EstimateConflict(nullptr, 1); },
                      +[](CSyncProgress* p) { p->TickConflict(nullptr); }}) {
        try {
            call(progress.get());
            ADD_FAILURE() << "nothing thrown";
        } catch (Base::ArgumentNullException* e) {
            EXPECT_EQ(e->Message, u"Argument LeftItemName is NULL");
            // The exception is thrown as a pointer, so whoever catches it has to delete it.
            delete e;
        }
    }
}

// A conflict's copies are settled once, by its two paths, whatever the name they share.
TEST(SyncProgress, ConflictCopiesAreSettledOnceByTheirPaths) {
    auto progress = Base::MakeSmart<CSyncProgress>(nullptr);
    progress->AddEstimate(100);
    progress->EstimateConflictCopies(u"/l/a", u"/r/a", 30, 1);
    progress->EstimateConflictCopies(u"/l/sub/a", u"/r/sub/a", 50, 2); // both versions kept
    progress->EstimateConflictCopies(u"/l/left alone", u"/r/left alone", 0, 0);
    // The start is 1 + 1 + 2 + 0 = 4 files and 100 + 30 + 50 + 0 = 180 bytes. Settling a pair
    // takes off its own share once; a mixed pair, a repeat or a pair without copies changes
    // nothing. The plain estimate of one file and 100 bytes remains at the end.
    const struct {
        const char16_t* left;
        const char16_t* right;
        std::uint64_t files, bytes; // left after settling it
    } steps[] = {
        {u"/l/a", u"/r/sub/a", 4, 180}, // not one conflict's two paths
        {u"/l/a", u"/r/a", 3, 150},
        {u"/l/a", u"/r/a", 3, 150},
        {u"/l/left alone", u"/r/left alone", 3, 150},
        {u"/l/sub/a", u"/r/sub/a", 1, 100},
    };
    for (const auto& step : steps) {
        progress->CountConflictSettled(step.left, step.right);
        const ZelvioLib::CopiesLeft left = progress->get_CopiesLeft();
        EXPECT_EQ(left.files, step.files) << Base::String(step.left).ToUtf8();
        EXPECT_EQ(left.bytes, step.bytes) << Base::String(step.left).ToUtf8();
    }
}

TEST(SyncProgress, TextsAndAMissingSink) {
    auto sink = Base::MakeSmart<RecordingProgress>();
    auto progress = Base::MakeSmart<CSyncProgress>(nullptr);
    progress->AddEstimate(10);
    progress->Begin();
    progress->Tick(5); // nowhere to report: nothing happens
    progress->SetText(u"lost");
    progress->set_Sink(sink.get());
    progress->SetText(nullptr);
    progress->SetText(u"Sending a.txt");
    // The five bytes ticked without a sink were still counted, so this tick completes 10 of 10 and
    // reports 400, not 200. The new sink gets no late "begin", and the null text never reached it.
    progress->Tick(5);
    EXPECT_EQ(sink->calls, (Calls{"text Sending a.txt", "400"}));
}

} // namespace
} // namespace ZelvioLibTests
