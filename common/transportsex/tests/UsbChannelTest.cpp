// Two USB channels joined by the fake cable, as two PCs on a bridge cable.
#include "testsupport/FakeUsbBackend.h"
#include "testsupport/FakeUsbCable.h"
#include "transportsex/UsbCableDevice.h"
#include "transportsex/UsbChannel.h"

#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace Transports;
using namespace TransportsTest;

namespace {

using Statuses = std::vector<ChannelStatus>;

class UsbChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogPath();
        for (const auto& channel : {a, b}) channel->RegisterRPC(u"Echo", new EchoProcedure());
    }

    void ConnectBoth() {
        ASSERT_EQ(1, a->Start());
        ASSERT_EQ(1, b->Start());
        ASSERT_TRUE(statusA->WaitForCount(1));
        ASSERT_TRUE(statusB->WaitForCount(1));
    }

    Base::SmartPtr<CFakeUsbCable> cable = new CFakeUsbCable();
    CFakeUsbBackend::Pair pcs = CFakeUsbBackend::CreatePair(cable);
    Base::SmartPtr<StatusRecorder> statusA = new StatusRecorder();
    Base::SmartPtr<StatusRecorder> statusB = new StatusRecorder();
    Base::SmartPtr<CUsbChannel> a = new CUsbChannel(statusA, pcs.first);
    Base::SmartPtr<CUsbChannel> b = new CUsbChannel(statusB, pcs.second);
};

} // namespace

// Once both run (their threads made), the link is proven by the pings and the first
// pong that comes back connects, once; how soon is a matter of the machine's load.
TEST_F(UsbChannelTest, TwoChannelsConnectOnceAndCallEachOther) {
    ASSERT_EQ(1, a->Start());
    ASSERT_EQ(1, b->Start());
    ASSERT_TRUE(statusA->WaitForCount(1));
    ASSERT_TRUE(statusB->WaitForCount(1));
    EXPECT_EQ(Statuses{Connected}, statusA->Values());
    EXPECT_EQ(Statuses{Connected}, statusB->Values());
    EXPECT_TRUE(a->GetChannelName() == u"Unknown Channel");

    for (unsigned size : {1u, 4096u, (3u << 20) + 7}) {
        for (CUsbChannel* caller : {a.get(), b.get()}) {
            Base::SmartPtr<Base::ByteArray> input = Pattern(size, size);
            Base::SmartPtr<Base::ByteArray> out;
            ASSERT_EQ(1, caller->MakeRemoteCall(u"Echo", input, out, 20000)) << size;
            EXPECT_TRUE(SameBytes(*input, *out)) << size;
        }
    }
    // Frames larger than a piece went out in pieces.
    EXPECT_EQ(CUsbCableDevice::MaxWritePiece, cable->GetLongestWrite(0));
}

// The read fails with a device failure: its line, then the shutdown, then the channel
// notices at its next write, opens the cable again and finds its peer once more.
TEST_F(UsbChannelTest, AReadFailingWithADeviceFailureShutsTheCableAndTheChannelReopensIt) {
    ConnectBoth();
    const std::size_t mark = LogText().size();
    cable->FailNextRead(0, ERROR_GEN_FAILURE);
    ASSERT_TRUE(statusA->WaitForCount(3));
    EXPECT_EQ((Statuses{Connected, Disconnected, Connected}), statusA->Values());
    EXPECT_EQ(2, cable->GetOpenCount(0));
    EXPECT_EQ(1, cable->GetOpenCount(1));

    const std::string log = LogText().substr(mark);
    const std::size_t failure = log.find("WinUSB - bad async result (31)");
    ASSERT_NE(std::string::npos, failure) << log;
    const std::size_t shutdown = log.find("CUsbCableDevice - shutdown...", failure);
    ASSERT_NE(std::string::npos, shutdown) << log;
    EXPECT_NE(std::string::npos, log.find("CBaseChannel - Device Initialized.", shutdown)) << log;

    Base::SmartPtr<Base::ByteArray> out;
    EXPECT_EQ(1, a->MakeRemoteCall(u"Echo", Pattern(100), out, 20000));
}

TEST_F(UsbChannelTest, APeerThatStartsLaterIsFoundAndAnUnpluggedCableIsLookedForUntilItIsBack) {
    ASSERT_EQ(1, a->Start());
    std::this_thread::sleep_for(300ms);  // A pings into a cable nobody reads
    EXPECT_EQ(0, a->IsConnected());
    ASSERT_EQ(1, b->Start());
    ASSERT_TRUE(statusA->WaitForCount(1));
    ASSERT_TRUE(statusB->WaitForCount(1));

    cable->SetPlugged(0, false);
    ASSERT_TRUE(statusA->WaitForCount(2));
    std::this_thread::sleep_for(100ms);  // several attempts to open, all quiet
    EXPECT_EQ(1, cable->GetOpenCount(0));
    cable->SetPlugged(0, true);
    ASSERT_TRUE(statusA->WaitForCount(3));
    EXPECT_EQ((Statuses{Connected, Disconnected, Connected}), statusA->Values());
}

// This machine has no USB at all: the channel keeps looking for a cable and says nothing
// about it.
TEST(UsbChannelWithoutUsbTest, KeepsLookingQuietlyAndNeverConnects) {
    LogPath();
    const std::size_t mark = LogText().size();
    Base::SmartPtr<StatusRecorder> status = new StatusRecorder();
    Base::SmartPtr<CUsbChannel> channel = new CUsbChannel(status);
    ASSERT_EQ(1, channel->Start());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(1, channel->Stop());
    const std::string log = LogText().substr(mark);
    if (log.find("CBaseChannel - Device Initialized.") != std::string::npos)
        GTEST_SKIP() << "a bridge cable is plugged into this machine";
    EXPECT_EQ(std::string::npos, log.find("WinUSB")) << log;
    EXPECT_EQ(std::string::npos, log.find("CUsbCableDevice")) << log;
    EXPECT_EQ(std::string::npos, log.find("ChangeState")) << log;
    EXPECT_TRUE(status->Values().empty());
}
