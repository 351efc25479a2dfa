// The real server on an Xvfb screen and the client over TCP on 127.0.0.1: what the
// viewer holds after polling is what xwd reads from the screen.
#include "client/SimpleRemoteClient.h"
#include "../LoopbackSupport.h"
#include "remotedisplay/BitmapConverter.h"
#include "remotedisplay/MouseInputEvent.h"
#include "server/SimpleRemoteServer.h"

// After our own headers: Xlib defines macros such as None and Status.
#include "X11Screen.h"

#include <gtest/gtest.h>


using namespace RemoteDisplay;
using namespace RemoteDisplayX11Test;
using namespace RemoteDisplayServerTest;

namespace {

struct NullCallback : CDisplayUpdateCallback {
    void OnDisplayUpdate() override {}
};

TEST(XvfbLoopback, ViewerStateEqualsTheScreenAndInputReachesIt) {
    XvfbServer xvfb;
    REQUIRE_XVFB(xvfb);
    Base::SmartPtr<CSimpleRemoteServer> server(new CSimpleRemoteServer());
    Base::SmartPtr<TestTcpChannel> serverChannel;
    serverChannel = new TestTcpChannel(new Base::CTypedCallback<Transports::ChannelStatus>(), 0);
    ASSERT_EQ(1, server->Initialize(serverChannel.get()));
    ASSERT_EQ(1, serverChannel->Start());
    ASSERT_TRUE(Eventually([&] { return serverChannel->ListeningPort() != 0; }));
    Base::SmartPtr<TestTcpChannel> clientChannel;
    clientChannel = new TestTcpChannel(new Base::CTypedCallback<Transports::ChannelStatus>(), u"127.0.0.1",
                                       serverChannel->ListeningPort());
    ASSERT_EQ(1, clientChannel->Start());
    ASSERT_TRUE(Eventually([&] { return clientChannel->IsConnected() && serverChannel->IsConnected(); }));
    Base::SmartPtr<CSimpleRemoteClient> client(new CSimpleRemoteClient());
    ASSERT_EQ(1, client->Initialize(clientChannel.get()));

    // Until the session opens nothing is served and input is dropped.
    const std::string pointer = RunTool("xdotool getmouselocation");
    EXPECT_FALSE(client->RefreshDisplayState());
    client->SendInputEvent(new CMouseInputEvent(MouseEventType::Move, 10, 20, 0));
    EXPECT_FALSE(client->RefreshDisplayState()); // answered after the input was handled
    EXPECT_EQ(pointer, RunTool("xdotool getmouselocation"));

    ASSERT_EQ(1, server->StartSession(0));
    ASSERT_EQ(1, client->StartPollingForChanges(new NullCallback()));
    for (const char* colour : {"#204080", "#ff0010", "#00c000"}) {
        RunTool(std::string("xsetroot -solid '") + colour + "'");
        auto oracle = CBitmapConverter::ConvertImageDepth(XwdRoot(), 16);
        ASSERT_TRUE(oracle);
        EXPECT_TRUE(Eventually([&] {
            auto state = client->GetDisplayState();
            return state && SameBytes(state->GetFirstMonitorImage(), oracle);
        })) << colour;
    }

    client->SendInputEvent(new CMouseInputEvent(MouseEventType::Move, 123, 45, 0));
    EXPECT_TRUE(Eventually([] { return RunTool("xdotool getmouselocation").substr(0, 12) == "x:123 y:45 s"; }));

    client->Close();
    server->Stop();
    clientChannel->Stop();
    serverChannel->Stop();
}

} // namespace
