/*
 * Checks how progress calls become messages for registered windows and turn back into progress
 * calls. A handler posts one record per registration into the recording sink; Delivered takes the
 * records in queue order and passes them to DispatchProgressMessage, which replays them on a
 * target that keeps text lines for comparison. The sink is installed for the whole process while a
 * test runs, and a window must be open in it before a message can be queued for it.
 */
#include "RecordingWindowSink.h"

#include "base/Exception.h"
#include "platform/ProgressHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using Platform::CProgressHandler;
using Platform::CProgressInfo;

namespace {

// Replays records as text lines: "Begin 100", "Text <null>", ...
class RecordingProgress : public Platform::IProgress {
public:
    void Begin(int total) override { calls.push_back("Begin " + std::to_string(total)); }
    void SetPosition(int position) override { calls.push_back("Position " + std::to_string(position)); }
    void SetText(const char16_t* text) override { calls.push_back("Text " + Show(text)); }
    void SetDetailText(const char16_t* text) override { calls.push_back("Detail " + Show(text)); }
    void Finish(int result) override { calls.push_back("Finish " + std::to_string(result)); }
    std::vector<std::string> calls;

private:
    // Null is written without quotes and an empty text as '', so the two stay distinct in the
    // recorded lines.
    static std::string Show(const char16_t* text) {
        return text ? "'" + Base::String(text).ToUtf8() + "'" : "<null>";
    }
};

// Everything queued for the window, replayed in order through the dispatcher.
std::vector<std::string> Delivered(RecordingWindowSink& sink, HWND hwnd) {
    Base::SmartPtr<RecordingProgress> target = new RecordingProgress;
    // Asking for the count first means Take finds a message at once and does not sit out its 5 s
    // wait. The queue is drained, so a later call returns just the newer lines.
    while (sink.Queued(hwnd) != 0) {
        std::unique_ptr<Platform::CWindowMessage> m = sink.Take(hwnd);
        EXPECT_EQ(m->message, CProgressHandler::ProgressMessage);
        auto* info = dynamic_cast<CProgressInfo*>(m->payload.get());
        EXPECT_NE(info, nullptr);
        // Gives up ownership before the dispatch, because the dispatcher deletes a record it
        // accepts; leaving it in the message would free it twice.
        m->payload.release();
        EXPECT_EQ(CProgressHandler::DispatchProgressMessage(target, info), 1);
    }
    return target->calls;
}

using Lines = std::vector<std::string>;

class ProgressHandlerTest : public ::testing::Test {
protected:
    ProgressHandlerTest() {
        for (HWND w : {1u, 2u, 3u})
            sink->Open(w);
    }
    // Declared before the handler, so the sink is in place before the handler is made and is
    // removed after it is released.
    WindowSinkScope sink;
    Base::SmartPtr<CProgressHandler> handler = new CProgressHandler;
};

} // namespace

TEST_F(ProgressHandlerTest, LateWindowIsBroughtUpToDate) {
    handler->AddWindow(1);
    EXPECT_EQ(sink->Queued(1), 0u); // nothing known yet
    handler->Begin(100);
    handler->SetPosition(40);
    handler->SetText(u"copying");
    // Registering posts the known total and position but not the text: "copying" reaches window 1
    // alone, which was registered when it was set.
    handler->AddWindow(2);
    EXPECT_EQ(Delivered(*sink.sink, 2), (Lines{"Begin 100", "Position 40"}));
    handler->Finish(9);
    EXPECT_EQ(Delivered(*sink.sink, 2), (Lines{"Finish 9"}));
    EXPECT_EQ(Delivered(*sink.sink, 1), (Lines{"Begin 100", "Position 40", "Text 'copying'", "Finish 9"}));

    // A new job forgets the old result but not the old position.
    handler->Begin(5);
    handler->AddWindow(3);
    EXPECT_EQ(Delivered(*sink.sink, 3), (Lines{"Begin 5", "Position 40"}));
}

TEST_F(ProgressHandlerTest, TextsKeepNullAndEmptyApart) {
    handler->AddWindow(1);
    handler->SetText(nullptr);
    handler->SetText(u"");
    handler->SetDetailText(nullptr);
    handler->SetDetailText(u"d");
    EXPECT_EQ(Delivered(*sink.sink, 1), (Lines{"Text <null>", "Text ''", "Detail <null>", "Detail 'd'"}));
}

TEST_F(ProgressHandlerTest, RegistrationsCountAndGoneWindowsAreSkipped) {
    handler->AddWindow(1);
    // A second registration is a second entry, so position 3 arrives twice. Removing the window
    // once leaves one entry, and position 4 arrives once.
    handler->AddWindow(1);
    handler->AddWindow(2);
    handler->SetPosition(3);
    EXPECT_EQ(Delivered(*sink.sink, 1), (Lines{"Position 3", "Position 3"}));
    handler->RemoveWindow(1);
    handler->RemoveWindow(77); // not registered: nothing happens
    // Closes the window without unregistering it. This also drops the "Position 3" queued for it,
    // so the count of 0 below shows that position 4 was skipped.
    sink->Close(2);
    handler->SetPosition(4);
    EXPECT_EQ(Delivered(*sink.sink, 1), (Lines{"Position 4"}));
    EXPECT_EQ(sink->Queued(2), 0u);
}

TEST(ProgressDispatch, RecordTypesAndNullArguments) {
    // Static because the member functions of a local class cannot use automatic variables of the
    // enclosing function.
    static int freed;
    struct CountedInfo : CProgressInfo {
        ~CountedInfo() override { ++freed; }
    };
    Base::SmartPtr<RecordingProgress> target = new RecordingProgress;
    // Types 0 and 5 are accepted and the record is freed; their neighbours -1 and 6 are refused
    // and the record stays with the caller.
    const struct {
        int type;
        int returns;
        int freed;
    } cases[] = {{0, 1, 1}, {5, 1, 1}, {6, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        freed = 0;
        auto* info = new CountedInfo;
        info->type = c.type;
        EXPECT_EQ(CProgressHandler::DispatchProgressMessage(target, info), c.returns) << c.type;
        EXPECT_EQ(freed, c.freed) << c.type;
        if (!c.freed)
            delete info;
    }
    // Type 5 replays as Finish with the record's result of 0, while type 0 is accepted without
    // calling the target.
    EXPECT_EQ(target->calls, (Lines{"Finish 0"}));

    // The target is checked first: when both arguments are null the message names Progress.
    const struct {
        Platform::IProgress* target;
        bool withInfo;
        const char16_t* message;
    } nulls[] = {{nullptr, true, u"Argument Progress is NULL"},
                 {nullptr, false, u"Argument Progress is NULL"},
                 {target.get(), false, u"Argument Info is NULL"}};
    for (const auto& n : nulls) {
        // Can live on the stack because the null check throws before the dispatcher would free the
        // record.
        CProgressInfo info;
        try {
            CProgressHandler::DispatchProgressMessage(n.target, n.withInfo ? &info : nullptr);
            ADD_FAILURE() << "no exception";
        } catch (Base::ArgumentNullException* e) {
            EXPECT_TRUE(e->Message == n.message) << e->Message.ToUtf8();
            delete e;
        }
    }
}

// Several engine threads report while the UI registers windows.
TEST_F(ProgressHandlerTest, CallsFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 1; i <= 50; ++i)
                handler->SetPosition(t * 100 + i);
        });
    // Added while the threads report, so how many positions each window receives varies from run
    // to run. The test can rely only on "Finish 1" coming last, since it is sent after the joins.
    handler->AddWindow(1);
    handler->AddWindow(2);
    for (auto& th : threads)
        th.join();
    handler->RemoveWindow(2);
    handler->Finish(1);
    const Lines one = Delivered(*sink.sink, 1);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.back(), "Finish 1");
    // Removing window 2 left its earlier records queued in the sink; draining them runs the checks
    // in Delivered on each and frees them.
    Delivered(*sink.sink, 2);
}
