/*
 * Tests the window server's callbacks by invoking them directly on byte arrays, with no channel or
 * network between. Bytes, MouseInput and ClipboardInput build what a viewer would send, Call runs
 * one callback, and HasValue reads the flag at the head of a "Get" answer. Behind the server
 * stands a fake window that records what reaches it, so a test can tell dropped input from
 * delivered input. The session is opened by each test that needs one, since the fixture only
 * creates the display window.
 */
#include "server/SimpleRemoteServer.h"
#include "ExpectThrow.h"

#include "FakeDisplayWindow.h"
#include "base/Exception.h"
#include "base/Primitive.h"
#include "remotedisplay/MouseInputEvent.h"

#include <gtest/gtest.h>

using namespace RemoteDisplay;
using namespace RemoteDisplayServerTest;

namespace {

// Writes each word as an unsigned, the type ReadDepthAndMask reads, so {16, 0} means depth 16 and
// mask 0. An empty list gives an array of length 0.
Base::SmartPtr<Base::ByteArray> Bytes(std::initializer_list<unsigned> words) {
    Base::MemoryStream s;
    for (unsigned w : words) Base::WritePrimitive(&s, w);
    return s.ToArray();
}

// The output starts as an empty array and stays so for the input and clipboard callbacks, which
// never set it.
Base::SmartPtr<Base::ByteArray> Call(Transports::CChannelCallback& callback, Base::SmartPtr<Base::ByteArray> input) {
    Transports::CCallbackParams params(input, new Base::ByteArray());
    callback.Invoke(params);
    return params.outputBuffer;
}

int HasValue(const Base::SmartPtr<Base::ByteArray>& output) {
    Base::MemoryStream s(output->get_Data(), output->get_Length());
    // Starts at -1, a value Answer never writes, so 0 or 1 must have come from the output.
    int flag = -1;
    Base::ReadPrimitive(&s, flag);
    return flag;
}

struct Fixture : ::testing::Test {
    Base::SmartPtr<FakeDisplayWindow> window{new FakeDisplayWindow()};
    Base::SmartPtr<FakeWindowServer> server{new FakeWindowServer(window)};
    // The callbacks take a plain pointer to server, so they must be declared after it: members are
    // built in this order and destroyed in reverse.
    CWindowServer::CGetDisplayStateCallback getState{server.get()};
    CWindowServer::CGetDisplayStateChangesCallback getChanges{server.get()};
    CWindowServer::CGetHardwareDetailsCallback getDetails{server.get()};
    CWindowServer::CSendInputEventCallback sendInput{server.get()};
    CWindowServer::CSendClipboardStateCallback sendClipboard{server.get()};

    // Without this the server has no window and StartSession would return 0.
    void SetUp() override { ASSERT_EQ(1, server->CreateDisplayWindow()); }

    Base::SmartPtr<Base::ByteArray> MouseInput() {
        Base::MemoryStream s;
        Base::SmartPtr<CInputEvent> event(new CMouseInputEvent(MouseEventType::Move, 5, 6, 0));
        event->Write(&s);
        return s.ToArray();
    }
    Base::SmartPtr<Base::ByteArray> ClipboardInput() {
        Base::MemoryStream s;
        CClipboardState(u"hello").Serialize(&s);
        return s.ToArray();
    }
};

TEST_F(Fixture, WithoutSessionGetsAnswerNoValueAndInputIsDropped) {
    // The inputs here are complete, so the 0 comes from the closed session and not from a failed
    // read.
    EXPECT_EQ(0, HasValue(Call(getState, Bytes({16, 0}))));
    EXPECT_EQ(0, HasValue(Call(getChanges, Bytes({16, 0}))));
    EXPECT_EQ(0, HasValue(Call(getDetails, Bytes({}))));
    Call(sendInput, MouseInput());
    Call(sendClipboard, ClipboardInput());
    EXPECT_TRUE(window->inputs.empty());
    EXPECT_TRUE(window->clipboards.empty());
}

TEST_F(Fixture, OpenSessionServesUntilClosed) {
    ASSERT_EQ(1, server->StartSession(0));
    EXPECT_EQ(1, window->sessionsStarted);

    auto output = Call(getState, Bytes({16, 0}));
    // The flag is read by hand instead of with HasValue, because the record follows it and must be
    // read from the same stream.
    Base::MemoryStream s(output->get_Data(), output->get_Length());
    int flag = 0;
    Base::ReadPrimitive(&s, flag);
    ASSERT_EQ(1, flag);
    auto state = CDisplayState::Deserialize(&s);
    ASSERT_TRUE(state);
    EXPECT_EQ(Pixels(window->Current()), Pixels(state));
    // Nothing has been painted, yet the flag is 1: the fake window returns a change set with no
    // records, which is not the same as no value.
    EXPECT_EQ(1, HasValue(Call(getChanges, Bytes({16, 0}))));
    // This callback never reads its input, so the stray word 7 makes no difference.
    EXPECT_EQ(1, HasValue(Call(getDetails, Bytes({7}))));

    Call(sendInput, MouseInput());
    Call(sendClipboard, ClipboardInput());
    ASSERT_EQ(1u, window->inputs.size());
    auto* mouse = dynamic_cast<CMouseInputEvent*>(window->inputs[0].get());
    ASSERT_NE(nullptr, mouse);
    EXPECT_EQ(5, mouse->get_X());
    EXPECT_EQ(6, mouse->get_Y());
    ASSERT_EQ(1u, window->clipboards.size());
    EXPECT_TRUE(window->clipboards[0]->get_Text() == u"hello");

    EXPECT_EQ(1, server->CloseSession());
    EXPECT_EQ(1, window->sessionsEnded);
    // The second close finds the flag already cleared and returns 0 without calling EndSession
    // again.
    EXPECT_EQ(0, server->CloseSession());
    EXPECT_EQ(0, HasValue(Call(getState, Bytes({16, 0}))));
    Call(sendInput, MouseInput());
    // Still 1, the event delivered while the session was open; the later one was dropped.
    EXPECT_EQ(1u, window->inputs.size());
}

TEST_F(Fixture, ALostConnectionEndsTheSession) {
    ASSERT_EQ(1, server->StartSession(0));
    getState.OnConnectionEnded();
    sendInput.OnConnectionEnded(); // every procedure is told; the session ends once
    EXPECT_EQ(0, server->IsSessionOpen());
    EXPECT_EQ(1, window->sessionsEnded);
    EXPECT_EQ(0, HasValue(Call(getState, Bytes({16, 0}))));
}

TEST_F(Fixture, ACaptureFailureAnswersNoValue) {
    ASSERT_EQ(1, server->StartSession(0));
    // The fake window returns null for any depth other than 16, so asking for 24 acts as a failed
    // capture within an open session.
    EXPECT_EQ(0, HasValue(Call(getState, Bytes({24, 0}))));
}

// Short or foreign inputs fail the call (an IOException the dispatcher turns into an
// empty answer) or are dropped; they never reach the display window.
TEST_F(Fixture, MalformedInputsAreErrorsNotCrashes) {
    // With the session open, input that fails to arrive was stopped by the decoding and not by the
    // session check.
    ASSERT_EQ(1, server->StartSession(0));
    // No words at all, a depth without its mask, and 6 bytes where two 4-byte values are needed:
    // the depth is read, but only 2 bytes remain for the mask.
    const std::vector<Base::SmartPtr<Base::ByteArray>> shortInputs = {Bytes({}), Bytes({16}),
                                                                       new Base::ByteArray(6)};
    for (const auto& input : shortInputs) {
        EXPECT_TRUE(ThrowsA<Base::IOException>([&] { Call(getState, input); }));
        EXPECT_TRUE(ThrowsA<Base::IOException>([&] { Call(getChanges, input); }));
    }
    EXPECT_TRUE(ThrowsA<Base::IOException>([&] { Call(sendInput, Bytes({})); }));
    EXPECT_TRUE(ThrowsA<Base::IOException>([&] { Call(sendInput, Bytes({1, 1})); })); // mouse body cut short
    Call(sendInput, Bytes({3, 0, 0, 0, 0}));                          // no such event type
    Call(sendClipboard, Bytes({2, 0}));                               // another data type
    EXPECT_TRUE(window->inputs.empty());
    EXPECT_TRUE(window->clipboards.empty());
}

TEST(SimpleRemoteServer, NullChannelThrowsBeforeAnythingIsMade) {
    Base::SmartPtr<CSimpleRemoteServer> server(new CSimpleRemoteServer());
    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([&] { server->Initialize(nullptr); }));
    // The channel is checked before MakeWindowServer runs, so no window server exists. Stop
    // therefore returns 0 here, whereas a window server's own Stop returns 1.
    EXPECT_FALSE(server->GetWindowServer());
    EXPECT_EQ(0, server->StartSession(0));
    EXPECT_EQ(0, server->Stop());
}

TEST(WindowServer, CallbackWithoutServerThrows) {
    // The check sits in the base callback's constructor, which the derived callbacks inherit, so
    // one type is enough to exercise it.
    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([&] { CWindowServer::CGetDisplayStateCallback(nullptr); }));
}

} // namespace
