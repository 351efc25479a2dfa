// The server and the client over two real TCP channels on 127.0.0.1 in one process.
#include "client/SimpleRemoteClient.h"
#include "LoopbackSupport.h"
#include "server/SimpleRemoteServer.h"

#include "FakeDisplayWindow.h"
#include "remotedisplay/KeyboardInputEvent.h"
#include "remotedisplay/MouseInputEvent.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace RemoteDisplay;
using namespace RemoteDisplayServerTest;

namespace {

// Replaces only the window server that Initialize makes, so the real Initialize and session code
// run over a window the test can paint and inspect.
class FakeRemoteServer : public CSimpleRemoteServer {
public:
    explicit FakeRemoteServer(Base::SmartPtr<FakeDisplayWindow> window) : window_(window) {}

protected:
    Base::SmartPtr<CWindowServer> MakeWindowServer() override { return new FakeWindowServer(window_); }

private:
    Base::SmartPtr<FakeDisplayWindow> window_;
};

struct CountingCallback : CDisplayUpdateCallback {
    void OnDisplayUpdate() override { ++updates; }
    // Atomic because the test reads the count while polling is still raising it.
    std::atomic<int> updates{0};
};

struct Loopback : ::testing::Test {
    Base::SmartPtr<FakeDisplayWindow> window{new FakeDisplayWindow()};
    Base::SmartPtr<FakeRemoteServer> server{new FakeRemoteServer(window)};
    Base::SmartPtr<TestTcpChannel> serverChannel;
    Base::SmartPtr<TestTcpChannel> clientChannel;
    Base::SmartPtr<CSimpleRemoteClient> client{new CSimpleRemoteClient()};

    void SetUp() override {
        serverChannel = new TestTcpChannel(new Base::CTypedCallback<Transports::ChannelStatus>(), 0);
        // Initialize comes before Start so that the calls are registered before any peer can
        // connect.
        ASSERT_EQ(1, server->Initialize(serverChannel.get()));
        ASSERT_EQ(1, serverChannel->Start());
        // ListeningPort is 0 until the server listens, and the client channel below needs the real
        // port.
        ASSERT_TRUE(Eventually([&] { return serverChannel->ListeningPort() != 0; }));
        clientChannel = new TestTcpChannel(new Base::CTypedCallback<Transports::ChannelStatus>(), u"127.0.0.1",
                                           serverChannel->ListeningPort());
        ASSERT_EQ(1, clientChannel->Start());
        // Both ends are awaited, since one side can see the connection before the other does.
        ASSERT_TRUE(Eventually([&] { return clientChannel->IsConnected() && serverChannel->IsConnected(); }));
        ASSERT_EQ(1, client->Initialize(clientChannel.get()));
    }
    // The client and the session are closed while the channels still run; the channels stop last,
    // so no polling is left to use a stopped one.
    void TearDown() override {
        client->Close();
        server->Stop();
        clientChannel->Stop();
        serverChannel->Stop();
    }
};

TEST_F(Loopback, ClosedSessionServesNothingAndTakesNoInput) {
    EXPECT_FALSE(client->RefreshDisplayState());
    // The 1 tells only that the client sent the event; the server drops it and sends nothing back.
    EXPECT_EQ(1, client->SendInputEvent(new CKeyboardInputEvent()));
    // A later call on the same connection is answered after the one-way send ran.
    EXPECT_FALSE(client->RefreshDisplayState());
    EXPECT_TRUE(window->Inputs().empty());
}

TEST_F(Loopback, PolledStateFollowsTheServedScreenAndInputArrives) {
    ASSERT_EQ(1, server->StartSession(0));
    Base::SmartPtr<CountingCallback> callback(new CountingCallback());
    ASSERT_EQ(1, client->StartPollingForChanges(callback));
    // Waits for the first update, so that the paints below reach a viewer that is already polling.
    ASSERT_TRUE(Eventually([&] { return callback->updates.load() >= 1; }));

    const unsigned short values[] = {0x1234, 0xf00f, 0x0001};
    for (int step = 0; step < 3; ++step) {
        // The rectangles overlap: step 0 covers x 0 to 7 and y 0 to 6, step 1 x 5 to 12 and y 1 to
        // 7. The viewer matches only if later changes are laid over earlier ones. Step 2 ends at x
        // 17, y 8, inside the 32 by 16 screen.
        window->Paint(step * 5, step, step * 5 + 7, step + 6, values[step]);
        // This thread is the only painter, so the expected pixels stay fixed while the poll
        // catches up.
        const auto expected = Pixels(window->Current());
        EXPECT_TRUE(Eventually([&] {
            auto state = client->GetDisplayState();
            return state && Pixels(state) == expected;
        })) << "step " << step;
    }

    EXPECT_EQ(1, client->SendInputEvent(new CMouseInputEvent(MouseEventType::LeftDown, 3, 4, 0)));
    // The send is one-way, so its arrival has to be awaited. Inputs() copies the list under the
    // window's lock, as a dispatcher thread may be adding to it.
    ASSERT_TRUE(Eventually([&] { return !window->Inputs().empty(); }));
    auto* mouse = dynamic_cast<CMouseInputEvent*>(window->Inputs()[0].get());
    ASSERT_NE(nullptr, mouse);
    EXPECT_EQ(3, mouse->get_X());

    // Closing the session mid-poll leaves the viewer without a state, not a crash.
    EXPECT_EQ(1, server->CloseSession());
    // The next poll is answered with "no value", after which the client no longer holds a state.
    EXPECT_TRUE(Eventually([&] { return !client->GetDisplayState(); }));
    EXPECT_EQ(1, client->StopPollingForChanges());
}

} // namespace
