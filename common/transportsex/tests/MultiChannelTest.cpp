// The multi-channel: the first member to connect wins, the others are stopped away from
// the winner's thread, and the winner's losses and recoveries pass through.
#include "transportsex/ChannelInfo.h"
#include "testsupport/FakeUsbBackend.h"
#include "testsupport/FakeUsbCable.h"
#include "transportsex/MultiChannel.h"
#include "transportsex/UsbChannel.h"

#include "ChannelTestSupport.h"
#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <memory>

using namespace Transports;
using namespace TransportsTest;

namespace {

using Statuses = std::vector<ChannelStatus>;

// A member driven by hand. Its reports come from a thread of its own, as a channel's
// I/O thread makes them, and Stop waits for that thread as a channel's Stop does. Stop
// can be held at a gate to make it slow.
class FakeMember : public CCommunicationChannel {
public:
    explicit FakeMember(const char16_t* name) : CCommunicationChannel(new StatusCallback()), name_(name) {}
    ~FakeMember() override { Join(); }

    int Start() override { return ++starts == 1 ? 1 : 0; }
    int Stop() override {
        stopEntered = true;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            gateChanged_.wait(hold, [&] { return gateOpen_; });
        }
        Join();
        return ++stops == 1 && starts > 0 ? 1 : 0;
    }
    int IsConnected() override { return connected.load(); }
    ChannelStatistics GetStatistics() override {
        ChannelStatistics s;
        s.PacketsSent = 7;
        return s;
    }
    int SendRPC(const char16_t*, CCallbackParams&, DWORD) override { return 1; }
    void RegisterRPC(const char16_t* name, Base::SmartPtr<CChannelCallback>) override {
        std::lock_guard<std::mutex> hold(mutex_);
        procedures.push_back(Base::String(name).ToUtf8());
    }
    void UnregisterRPC(const char16_t*) override {}
    Base::String GetChannelName() override { return Base::String(name_); }
    LinkKind GetLinkKind() override { return kind; }
    int SendResponse(Base::SmartPtr<CRpcRequest>) override { return 1; }
    int get_CompressionEnabled() override { return 5; }
    void set_CompressionEnabled(int) override {}
    CompressionType get_CompressionType() override { return CompressionType::Zlib; }
    void set_CompressionType(CompressionType) override {}
    int get_CompressionLevel() override { return 0; }
    void set_CompressionLevel(int) override {}
    int get_ChannelOption() override { return 0; }
    void set_ChannelOption(int) override {}
    int get_AutoReconnect() override { return 0; }
    void set_AutoReconnect(int) override {}

    LinkKind kind = LinkKind::Unknown;

    // Reports from the member's thread, after the barrier when there is one.
    void Report(ChannelStatus status, std::barrier<>* together = nullptr) {
        Join();
        reported = false;
        std::lock_guard<std::mutex> hold(mutex_);
        thread_ = std::thread([this, status, together] {
            if (together != nullptr)
                together->arrive_and_wait();
            connected = status == Connected ? 1 : 0;
            statusCallback->OnStatus(status);
            reported = true;
        });
    }
    void HoldStop() { SetGate(false); }
    void ReleaseStop() { SetGate(true); }
    std::vector<std::string> Procedures() {
        std::lock_guard<std::mutex> hold(mutex_);
        return procedures;
    }

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> stopEntered{false};
    std::atomic<bool> reported{false};
    std::atomic<int> connected{0};

private:
    void Join() {
        std::thread running;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
                running = std::move(thread_);
        }
        if (running.joinable())
            running.join();
    }
    void SetGate(bool open) {
        std::lock_guard<std::mutex> hold(mutex_);
        gateOpen_ = open;
        gateChanged_.notify_all();
    }

    const char16_t* name_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable gateChanged_;
    bool gateOpen_ = true;
    std::vector<std::string> procedures;
};

Base::SmartPtr<CMultiChannel::ChannelList> ListOf(std::initializer_list<std::pair<CCommunicationChannel*, DWORD>> members) {
    Base::SmartPtr<CMultiChannel::ChannelList> list = new CMultiChannel::ChannelList();
    for (const auto& [channel, delay] : members) list->Add(new CChannelInfo(channel, delay));
    return list;
}

class MultiChannelTest : public ::testing::Test {
protected:
    void SetUp() override { LogPath(); }

    Base::SmartPtr<StatusRecorder> status = new StatusRecorder();
    Base::SmartPtr<FakeMember> cableMember = new FakeMember(u"Cable");
    Base::SmartPtr<FakeMember> networkMember = new FakeMember(u"Network");
};

} // namespace

TEST_F(MultiChannelTest, WithoutAnActiveMemberEverythingAnswersAsANeverConnectedChannel) {
    EXPECT_THROWS_MESSAGE(CMultiChannel(status, nullptr), u"Argument channels is NULL");
    EXPECT_THROWS_MESSAGE(CChannelInfo(nullptr, 0), u"Argument channel is NULL");

    Base::SmartPtr<CMultiChannel> multi = new CMultiChannel(status, ListOf({{cableMember, 0}, {networkMember, 0}}));
    EXPECT_EQ(0, multi->IsConnected());
    EXPECT_TRUE(multi->GetChannelName() == u"Multi Channel");
    const ChannelStatistics zero{};
    const ChannelStatistics s = multi->GetStatistics();
    EXPECT_EQ(0, std::memcmp(&zero, &s, sizeof s));
    CCallbackParams params(Pattern(8), new Base::ByteArray());
    EXPECT_EQ(0, multi->SendRPC(u"Echo", params, 60000));
    EXPECT_EQ(0, multi->get_CompressionEnabled());
    EXPECT_EQ(0, multi->SendResponse(nullptr));
    EXPECT_THROWS_MESSAGE(multi->RegisterRPC(u"", new EchoProcedure()), u"Argument CallbackName is NULL or empty");
    EXPECT_THROWS_MESSAGE(multi->RegisterRPC(u"Echo", nullptr), u"Argument Callback is NULL");
    EXPECT_THROWS_MESSAGE(multi->GetConnectionDelay(nullptr), u"Argument callback is NULL");

    Base::SmartPtr<CMultiChannel> empty = new CMultiChannel(status, new CMultiChannel::ChannelList());
    EXPECT_EQ(0, empty->Start());
    EXPECT_EQ(0, empty->IsConnected());
    EXPECT_EQ(0, empty->Stop());
}

// Both members connect at the same moment, many times over. The first to take the lock
// wins; the other is stopped (which waits for its reporting thread) without anyone
// waiting for anyone in a circle, and the application hears exactly one Connected.
TEST_F(MultiChannelTest, SimultaneousConnectionsGiveOneWinnerOneReportAndNoDeadlock) {
    for (int round = 0; round < 50; ++round) {
        Base::SmartPtr<StatusRecorder> recorder = new StatusRecorder();
        Base::SmartPtr<FakeMember> one = new FakeMember(u"One");
        Base::SmartPtr<FakeMember> two = new FakeMember(u"Two");
        Base::SmartPtr<CMultiChannel> multi = new CMultiChannel(recorder, ListOf({{one, 0}, {two, 0}}));
        ASSERT_EQ(1, multi->Start());
        std::barrier<> together(2);
        one->Report(Connected, &together);
        two->Report(Connected, &together);
        ASSERT_TRUE(recorder->WaitForCount(1));
        ASSERT_TRUE(Eventually([&] { return one->stops + two->stops == 1; })) << round;
        EXPECT_EQ(Statuses{Connected}, recorder->Values());
        const bool oneWon = two->stops == 1;
        EXPECT_TRUE(multi->GetChannelName() == (oneWon ? u"One" : u"Two"));
        EXPECT_EQ(1, multi->Stop());
        EXPECT_EQ(Statuses{Connected}, recorder->Values());
    }
}

// Stopping a loser can take long (a channel waits for its threads); the winner's report,
// made on its I/O thread, returns without waiting for it.
TEST_F(MultiChannelTest, TheWinnersReportDoesNotWaitForTheLosersToStop) {
    Base::SmartPtr<CMultiChannel> multi = new CMultiChannel(status, ListOf({{cableMember, 0}, {networkMember, 0}}));
    ASSERT_EQ(1, multi->Start());
    networkMember->HoldStop();
    cableMember->Report(Connected);
    ASSERT_TRUE(Eventually([&] { return networkMember->stopEntered.load(); }));
    EXPECT_TRUE(Eventually([&] { return cableMember->reported.load(); }));
    EXPECT_EQ(Statuses{Connected}, status->Values());
    EXPECT_EQ(0, networkMember->stops.load());
    networkMember->ReleaseStop();
    ASSERT_TRUE(Eventually([&] { return networkMember->stops == 1; }));
    EXPECT_EQ(0, cableMember->stops.load());
}

TEST_F(MultiChannelTest, OnlyTheActiveMembersLossesAndRecoveriesPassAndCallsGoToIt) {
    Base::SmartPtr<CMultiChannel> multi = new CMultiChannel(status, ListOf({{cableMember, 0}, {networkMember, 0}}));
    multi->RegisterRPC(u"Before", new EchoProcedure());
    ASSERT_EQ(1, multi->Start());
    cableMember->Report(Connected);
    ASSERT_TRUE(status->WaitForCount(1));
    networkMember->Report(Connected);  // too late: dropped
    ASSERT_TRUE(Eventually([&] { return networkMember->reported.load(); }));

    cableMember->Report(Disconnected);
    ASSERT_TRUE(status->WaitForCount(2));
    cableMember->Report(Connected);
    ASSERT_TRUE(status->WaitForCount(3));
    EXPECT_EQ((Statuses{Connected, Disconnected, Connected}), status->Values());

    multi->RegisterRPC(u"After", new EchoProcedure());
    EXPECT_EQ((std::vector<std::string>{"Before", "After"}), cableMember->Procedures());
    EXPECT_EQ(std::vector<std::string>{"Before"}, networkMember->Procedures());
    EXPECT_EQ(1, multi->IsConnected());
    EXPECT_EQ(7u, multi->GetStatistics().PacketsSent);
    EXPECT_EQ(5, multi->get_CompressionEnabled());
    CCallbackParams params(Pattern(8), new Base::ByteArray());
    EXPECT_EQ(1, multi->SendRPC(u"Echo", params, 1000));
    // The loser stays stopped; only the winner is stopped with the multi-channel.
    EXPECT_EQ(1, networkMember->starts.load());
    EXPECT_EQ(1, multi->Stop());
    EXPECT_EQ(1, cableMember->stops.load());
}

// The link that the user is told about when it is lost: the winner's, also after the
// loss and the multi-channel's stop.
TEST_F(MultiChannelTest, TheLinkKindIsTheWinnersAndOutlivesItsLoss) {
    cableMember->kind = CCommunicationChannel::LinkKind::Cable;
    networkMember->kind = CCommunicationChannel::LinkKind::Network;
    Base::SmartPtr<CMultiChannel> multi = new CMultiChannel(status, ListOf({{cableMember, 0}, {networkMember, 0}}));
    EXPECT_EQ(CCommunicationChannel::LinkKind::Unknown, multi->GetLinkKind());
    ASSERT_EQ(1, multi->Start());
    networkMember->Report(Connected);
    ASSERT_TRUE(status->WaitForCount(1));
    EXPECT_EQ(CCommunicationChannel::LinkKind::Network, multi->GetLinkKind());
    networkMember->Report(Disconnected);
    ASSERT_TRUE(status->WaitForCount(2));
    EXPECT_EQ(1, multi->Stop());
    EXPECT_EQ(CCommunicationChannel::LinkKind::Network, multi->GetLinkKind());
}

TEST_F(MultiChannelTest, AMemberWithAConnectionDelayLosesToOneThatConnectsWithinIt) {
    Base::SmartPtr<CMultiChannel> multi = new CMultiChannel(status, ListOf({{cableMember, 2000}, {networkMember, 0}}));
    ASSERT_EQ(1, multi->Start());
    cableMember->Report(Connected);
    ASSERT_TRUE(Eventually([&] { return cableMember->reported.load(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(status->Values().empty());  // not counted before its delay
    networkMember->Report(Connected);
    ASSERT_TRUE(status->WaitForCount(1));
    EXPECT_TRUE(multi->GetChannelName() == u"Network");
    multi->Stop();
    EXPECT_EQ(1, cableMember->stops.load());
    EXPECT_EQ(Statuses{Connected}, status->Values());
}

// Real channels: the cable and an in-memory link to the same peer connect at once; one
// wins, and when its peer goes and comes back the application hears it.
TEST_F(MultiChannelTest, RealMembersConnectingTogetherGiveOneConnectedAndTheWinnersLossPassesThrough) {
    Base::SmartPtr<CFakeUsbCable> cable = new CFakeUsbCable();
    CFakeUsbBackend::Pair pcs = CFakeUsbBackend::CreatePair(cable);
    CPipeDevice::Pair pipes = CPipeDevice::CreatePair();

    Base::SmartPtr<CUsbChannel> usb = new CUsbChannel(new CCommunicationChannel::StatusCallback(), pcs.first);
    Base::SmartPtr<TestChannel> net = new TestChannel(new CCommunicationChannel::StatusCallback(), pipes.first, CTickSource::System());
    Base::SmartPtr<CMultiChannel> multi = new CMultiChannel(status, ListOf({{usb, 0}, {net, 0}}));
    multi->RegisterRPC(u"Echo", new EchoProcedure());

    Base::SmartPtr<CUsbChannel> peerUsb = new CUsbChannel(new StatusRecorder(), pcs.second);
    Base::SmartPtr<TestChannel> peerNet = new TestChannel(new StatusRecorder(), pipes.second, CTickSource::System());
    // A broken in-memory link is found at the next keep-alive.
    net->pingIntervalConnected = 100;
    peerNet->pingIntervalConnected = 100;
    for (CCommunicationChannel* peer : {static_cast<CCommunicationChannel*>(peerUsb.get()), static_cast<CCommunicationChannel*>(peerNet.get())}) {
        peer->RegisterRPC(u"Echo", new EchoProcedure());
        ASSERT_EQ(1, peer->Start());
    }
    ASSERT_EQ(1, multi->Start());
    ASSERT_TRUE(status->WaitForCount(1));
    ASSERT_TRUE(Eventually([&] { return usb->IsConnected() + net->IsConnected() == 1; }));
    const bool usbWon = usb->IsConnected() == 1;
    // A peer drops calls until it has proven the link itself.
    const auto peerConnected = [&] { return (usbWon ? peerUsb->IsConnected() : peerNet->IsConnected()) == 1; };
    ASSERT_TRUE(Eventually(peerConnected));
    Base::SmartPtr<Base::ByteArray> out;
    EXPECT_EQ(1, multi->MakeRemoteCall(u"Echo", Pattern(1000), out, 20000));

    // The winner's peer goes away and comes back.
    if (usbWon) {
        cable->SetPlugged(0, false);
        ASSERT_TRUE(status->WaitForCount(2));
        cable->SetPlugged(0, true);
    } else {
        pipes.second->Break();
    }
    ASSERT_TRUE(status->WaitForCount(3));
    EXPECT_EQ((Statuses{Connected, Disconnected, Connected}), status->Values());
    ASSERT_TRUE(Eventually(peerConnected));
    EXPECT_EQ(1, multi->MakeRemoteCall(u"Echo", Pattern(1000), out, 20000));
    multi->Stop();
}
