// The test peer serving its files, tried by a hostile client on the same link: the
// memory such a client can make it hold, and what it can do to the sessions that follow
// it. Memory is the peer process's own figures (/proc/<pid>/status), read once the peer
// has stopped growing.
#include "DelayLink.h"
#include "HostileClient.h"
#include "PeerProcess.h"
#include "SavedVariable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <atomic>
#include <optional>
#include <utility>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace TransportsSystemTest;

namespace {

constexpr std::uint64_t MiB = 1024;  // in KiB, as /proc gives it


class HostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("quolvex-hostile-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The peer's records of steps in flight are its own: those other programs left
        // in the user's state folder would add their lines to the log it is judged by.
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    }
    void TearDown() override {
        peer.reset();
        std::filesystem::remove_all(folder);
    }

    // A 1 GiB file of zeros in the test's folder; sparse, so reading it costs memory, not disk.
    std::filesystem::path SparseGibibyteFile() const {
        const std::filesystem::path big = folder / "big";
        std::ofstream(big).close();
        std::filesystem::resize_file(big, 1ull << 30);
        return big;
    }

    enum class Compression { Off, On };
    void StartPeer(std::vector<std::string> extra = {}, Compression compression = Compression::Off) {
        std::vector<std::string> args{"--server", "0", "--files", "--log", (folder / "peer.log").string()};
        if (compression == Compression::Off)
            args.push_back("--no-compression");
        args.insert(args.end(), extra.begin(), extra.end());
        peer = std::make_unique<PeerProcess>(args);
        ASSERT_TRUE(peer->IsStarted());
        const std::string listening = peer->WaitFor("listening ");
        ASSERT_FALSE(listening.empty()) << peer->Transcript();
        port = static_cast<unsigned>(std::stoul(listening.substr(std::string("listening ").size())));
    }

    // A client that has answered the peer's ping. A connection made while the peer is
    // still closing the previous session may be refused: it tries again, as any
    // client would.
    std::unique_ptr<HostileClient> ConnectAndHandshake() const {
        for (int attempt = 0; attempt < 10; ++attempt) {
            auto client = std::make_unique<HostileClient>(port);
            if (client->Handshake())
                return client;
        }
        return nullptr;
    }

    // A client the peer counts as connected.
    std::unique_ptr<HostileClient> ConnectedClient() const {
        std::unique_ptr<HostileClient> client = ConnectAndHandshake();
        if (client && peer->WaitFor("status connected").empty())
            client.reset();
        return client;
    }

    std::uint64_t Memory(const char* field) const { return ProcessMemoryKiB(peer->Pid(), field); }

    // The peer's peak once it has not grown for two seconds (at most a minute).
    std::uint64_t SettledPeak() const {
        std::uint64_t peak = Memory("VmHWM");
        auto still = std::chrono::steady_clock::now();
        const auto end = still + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end &&
               std::chrono::steady_clock::now() - still < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::uint64_t now = Memory("VmHWM");
            if (now > peak) {
                peak = now;
                still = std::chrono::steady_clock::now();
            }
        }
        return peak;
    }

    // Says the settled peak (the bench notes quote it) and checks its growth.
    void ExpectGrowthBelow(const std::string& flood, std::uint64_t before, std::uint64_t limit) const {
        const std::uint64_t peak = SettledPeak();
        std::cout << "[ memory ] " << flood << ": peak " << peak / MiB << " MiB, " << (peak - before) / MiB
                  << " MiB above the start\n";
        EXPECT_LT(peak - before, limit) << flood;
    }

    SavedVariable stateHome{"XDG_STATE_HOME"};
    std::filesystem::path folder;
    std::unique_ptr<PeerProcess> peer;
    unsigned port = 0;
};

// The lines of a file that hold `text`, for failure messages.
std::string LinesWith(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    std::string lines;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            lines += line + "\n";
    return lines;
}

bool Contains(const Base::ByteArray& bytes, const std::u16string& text) {
    const auto* begin = bytes.get_Data();
    const auto* needle = reinterpret_cast<const std::uint8_t*>(text.data());
    return std::search(begin, begin + bytes.get_Length(), needle, needle + text.size() * 2) != begin + bytes.get_Length();
}

} // namespace

TEST_F(HostilePeerTest, AnswersTheClientDoesNotReadStayWithinTheSendBound) {
    StartPeer();
    const std::filesystem::path big = SparseGibibyteFile();
    std::unique_ptr<HostileClient> connected = ConnectedClient();
    ASSERT_TRUE(connected) << peer->Transcript();
    HostileClient& client = *connected;
    const std::uint64_t before = Memory("VmHWM");
    Base::SmartPtr<Base::ByteArray> handle = client.Call(1, u"CreateFile", OpenForReadingRequest(big.u16string()));
    ASSERT_TRUE(handle && handle->get_Length() == 4);
    std::uint32_t id = 0;
    std::memcpy(&id, handle->get_Data(), 4);
    // 200 reads of 8 MiB each: 1.6 GB of answers if they were all kept.
    for (std::uint16_t call = 2; call < 202; ++call)
        if (!client.SendCall(call, u"ReadFile", ReadRequest(id, 8u << 20)))
            break;
    ExpectGrowthBelow("unread answers", before, 400 * MiB);
}

TEST_F(HostilePeerTest, APingFloodBeforeAnyHandshakeKeepsOnePongAtMost) {
    StartPeer();
    HostileClient client(port);
    ASSERT_TRUE(client.IsConnected());
    const std::uint64_t before = Memory("VmHWM");
    std::vector<std::uint8_t> batch;
    {
        Transports::CPacket ping;
        ping.type = Transports::PacketType::Ping;
        std::vector<std::uint8_t> frame(ping.GetFrameSize());
        for (int i = 0; i < 2000; ++i) {
            ping.tick = static_cast<std::uint32_t>(i);
            ping.Serialize(frame.data(), static_cast<unsigned>(frame.size()));
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
    }
    // Two million pings (36 MB), never reading a pong.
    for (int i = 0; i < 1000 && client.SendRaw(batch.data(), batch.size()); ++i) {
    }
    ExpectGrowthBelow("ping flood", before, 64 * MiB);
}

TEST_F(HostilePeerTest, CompressedCallsAreExpandedNoFasterThanTheyAreServed) {
    StartPeer();
    std::unique_ptr<HostileClient> connected = ConnectedClient();
    ASSERT_TRUE(connected) << peer->Transcript();
    HostileClient& client = *connected;
    const std::uint64_t before = Memory("VmHWM");
    // 40 echoes of 32 MiB of zeros: a few KB each on the wire, 1.3 GB expanded.
    Base::SmartPtr<Base::ByteArray> zeros = new Base::ByteArray(32u << 20);
    std::memset(zeros->get_Data(), 0, zeros->get_Length());
    for (std::uint16_t call = 1; call <= 40; ++call)
        if (!client.SendCall(call, u"Echo", zeros, true))
            break;
    ExpectGrowthBelow("compressed calls", before, 500 * MiB);
}

TEST_F(HostilePeerTest, AHugeBodyBufferIsReleasedAfterItsFrame) {
    StartPeer();
    // Connected first: on a busy machine the 64 MiB may take longer to send than a
    // client that never greets is given.
    std::unique_ptr<HostileClient> connected = ConnectedClient();
    ASSERT_TRUE(connected);
    HostileClient& client = *connected;
    const std::uint64_t before = Memory("VmRSS");
    // A keep-alive header announcing 64 MiB, and the 64 MiB: no keep-alive is that long.
    std::vector<std::uint8_t> frame(12 + (64u << 20), 0x5a);
    const std::uint8_t head[12] = {0x34, 0x12, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x04};  // 0x04000000
    std::copy(std::begin(head), std::end(head), frame.begin());
    ASSERT_TRUE(client.SendRaw(frame.data(), frame.size()));
    ASSERT_TRUE(client.SendPing(7));
    Base::SmartPtr<Transports::CPacket> pong;
    for (int i = 0; i < 50 && !(pong && pong->type == Transports::PacketType::Pong && pong->tick == 7); ++i)
        pong = client.ReadPacket();
    ASSERT_TRUE(pong && pong->tick == 7) << peer->Transcript();
    const std::uint64_t after = Memory("VmRSS");
    std::cout << "[ memory ] after a 64 MiB frame: " << static_cast<std::int64_t>(after - before) / 1024 << " MiB held\n";
    EXPECT_LT(static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before), static_cast<std::int64_t>(16 * MiB));
}

TEST_F(HostilePeerTest, GarbageBeforeTheHandshakeIsLoggedOnceWithACount) {
    StartPeer();
    HostileClient client(port);
    ASSERT_TRUE(client.IsConnected());
    const std::vector<std::uint8_t> garbage(12 * 87382, 0xab);  // 1 MiB of bad headers
    ASSERT_TRUE(client.SendRaw(garbage.data(), garbage.size()));
    ASSERT_TRUE(client.SendPing(9));
    Base::SmartPtr<Transports::CPacket> pong;
    for (int i = 0; i < 50 && !(pong && pong->tick == 9); ++i)
        pong = client.ReadPacket();
    ASSERT_TRUE(pong && pong->tick == 9) << peer->Transcript();
    client.Close();
    peer->Send("quit");
    ASSERT_FALSE(peer->WaitFor("bye").empty());
    const auto logSize = std::filesystem::file_size(folder / "peer.log");
    std::ifstream log(folder / "peer.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_LT(logSize, 64u * 1024) << "1 MiB of garbage wrote " << logSize << " bytes of log";
    EXPECT_NE(std::string::npos, text.find("CBaseChannel - Error Receiving Header. (87382 times)")) << text.substr(0, 2000);
}

TEST_F(HostilePeerTest, NothingOfOneClientsSessionReachesTheNextClient) {
    StartPeer();
    const std::filesystem::path planted = folder / "planted";
    const std::filesystem::path genuine = folder / "genuine";
    std::filesystem::create_directories(planted);
    std::filesystem::create_directories(genuine);
    std::ofstream(planted / "EVIL.txt") << "x";
    for (int i = 0; i < 300; ++i)  // answers large enough to fill the socket buffers
        std::ofstream(planted / ("padding-" + std::string(100, 'p') + std::to_string(i))) << "x";
    std::ofstream(genuine / "genuine.txt") << "x";
    {
        HostileClient first(port);
        ASSERT_TRUE(first.IsConnected());
        ASSERT_TRUE(first.Handshake());
        ASSERT_FALSE(peer->WaitFor("status connected").empty()) << peer->Transcript();
        // Asks for the planted listing again and again, reads none of it, and leaves.
        for (std::uint16_t call = 1; call <= 3000; ++call)
            if (!first.SendCall(call, u"GetFiles", PathRequest(planted.u16string())))
                break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::unique_ptr<HostileClient> next = ConnectAndHandshake();
    ASSERT_TRUE(next) << peer->Transcript();
    HostileClient& second = *next;
    std::vector<Base::SmartPtr<Transports::CPacket>> foreign;
    for (std::uint16_t call = 1; call <= 20; ++call) {
        Base::SmartPtr<Base::ByteArray> answer = second.Call(call, u"GetFiles", PathRequest(genuine.u16string()), &foreign);
        ASSERT_TRUE(answer) << "call " << call << "\n" << peer->Transcript();
        EXPECT_TRUE(Contains(*answer, u"genuine.txt")) << "call " << call;
        EXPECT_FALSE(Contains(*answer, u"EVIL.txt")) << "call " << call;
    }
    EXPECT_TRUE(foreign.empty()) << foreign.size() << " answers to calls the second client never made";
}

TEST_F(HostilePeerTest, AReadFailureEndsTheSessionAtOnce) {
    // No keep-alive would notice the loss for ten minutes: only the read can.
    StartPeer({"--ping-connected", "600000", "--lost-peer", "600000"});
    {
        HostileClient first(port);
        ASSERT_TRUE(first.Handshake());
        ASSERT_FALSE(peer->WaitFor("status connected").empty()) << peer->Transcript();
    }
    ASSERT_FALSE(peer->WaitFor("status disconnected", std::chrono::seconds(30)).empty()) << peer->Transcript();
    EXPECT_TRUE(ConnectAndHandshake());
    EXPECT_FALSE(peer->WaitFor("status connected").empty()) << peer->Transcript();
}

TEST_F(HostilePeerTest, AClientThatNeverCompletesTheHandshakeIsDropped) {
    StartPeer();
    HostileClient silent(port);
    ASSERT_TRUE(silent.IsConnected());
    EXPECT_TRUE(silent.WaitClosedByPeer(30));
    EXPECT_TRUE(ConnectAndHandshake());
    EXPECT_FALSE(peer->WaitFor("status connected").empty()) << peer->Transcript();
}

namespace {

// Opens `count` handles on file for the client (their answers read).
std::vector<std::uint32_t> OpenHandles(HostileClient& client, const std::filesystem::path& file, int count,
                                       std::uint16_t& callId) {
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < count; ++i) {
        Base::SmartPtr<Base::ByteArray> answer = client.Call(callId++, u"CreateFile", OpenForReadingRequest(file.u16string()));
        if (!answer || answer->get_Length() != 4)
            break;
        std::uint32_t id = 0;
        std::memcpy(&id, answer->get_Data(), 4);
        handles.push_back(id);
    }
    return handles;
}

// The largest read one call may ask for (the wire's payload limit less the result).
constexpr std::uint32_t kLargestRead = 0x6300000u - 4;

} // namespace

// Reads of about 99 MiB each, one per open handle, none of the answers read: what may be
// produced counts before a read runs, so at most a bounded amount of answer data exists
// at once; the memory goes back when the client leaves, and the next client's first call
// is answered at once. The figures are printed for bench/README.md.
TEST_F(HostilePeerTest, LargeReadsTheClientDoesNotReadCountBeforeTheyRun) {
    StartPeer();
    const std::filesystem::path big = SparseGibibyteFile();
    const std::uint64_t start = Memory("VmRSS");
    {
        std::unique_ptr<HostileClient> connected = ConnectedClient();
        ASSERT_TRUE(connected) << peer->Transcript();
        HostileClient& client = *connected;
        std::uint16_t callId = 1;
        const std::vector<std::uint32_t> handles = OpenHandles(client, big, 200, callId);
        ASSERT_EQ(handles.size(), 200u);
        for (const std::uint32_t handle : handles)
            if (!client.SendCall(callId++, u"ReadFile", ReadRequest(handle, kLargestRead)))
                break;
        const std::uint64_t peak = SettledPeak();
        std::cout << "[ memory ] 200 unread reads of 99 MiB: peak " << peak / MiB << " MiB, start " << start / MiB
                  << " MiB\n";
        EXPECT_LT(peak, 300 * MiB);
    }
    ASSERT_FALSE(peer->WaitFor("status disconnected", std::chrono::seconds(60)).empty()) << peer->Transcript();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::cout << "[ memory ] 5 s after the client left: " << Memory("VmRSS") / MiB << " MiB\n";
    std::unique_ptr<HostileClient> next = ConnectAndHandshake();
    ASSERT_TRUE(next) << peer->Transcript();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(next->Call(1, u"GetFiles", PathRequest(folder.u16string()))) << peer->Transcript();
    EXPECT_TRUE(next->Call(2, u"Echo", PathRequest(u"echo"))) << peer->Transcript();
    std::cout << "[ timing ] the next client's first two calls: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
              << " ms\n";
}

// The partner reading a large file at a steady pace of its own (800 KiB/s, as over a
// slow link), and, in one row, a connection from its address that has sent one byte
// and waits: the partner's reads keep its session as they do when nobody waits.
class APartnerReadingSteadily : public HostilePeerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(APartnerReadingSteadily, KeepsItsSessionWhateverWaits) {
    const bool oneByteWaits = GetParam();
    StartPeer();
    const std::filesystem::path big = SparseGibibyteFile();
    std::unique_ptr<HostileClient> partner = ConnectedClient();
    ASSERT_TRUE(partner) << peer->Transcript();
    std::uint16_t callId = 1;
    const std::vector<std::uint32_t> handles = OpenHandles(*partner, big, 1, callId);
    ASSERT_EQ(1u, handles.size());
    ASSERT_TRUE(partner->SendCall(callId++, u"ReadFile", ReadRequest(handles[0], kLargestRead)));
    std::unique_ptr<HostileClient> waiting;
    if (oneByteWaits) {
        waiting = std::make_unique<HostileClient>(port);
        ASSERT_TRUE(waiting->IsConnected());
        const std::uint8_t byte = 0x34;  // a frame's first byte
        ASSERT_TRUE(waiting->SendRaw(&byte, 1));
    }
    bool open = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (open && std::chrono::steady_clock::now() < end) {
        open = partner->Drain(16384);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The peer's word on why it dropped a connection.
    EXPECT_TRUE(open) << LinesWith(folder / "peer.log", "dropped");
    EXPECT_EQ(std::string::npos, peer->Transcript().find("status disconnected")) << peer->Transcript();
}

INSTANTIATE_TEST_SUITE_P(HostilePeerTest, APartnerReadingSteadily, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WhileAOneByteConnectionWaits" : "WhileNobodyWaits");
                         });

// A client that greets, then neither answers nor reads: once it counts as lost, it has
// the handshake's time to answer again, and the server then takes the next client.
TEST_F(HostilePeerTest, ALostClientFreesTheConnectionForTheNext) {
    StartPeer({"--ping-connected", "500", "--lost-peer", "3000"});
    std::unique_ptr<HostileClient> silent = ConnectedClient();
    ASSERT_TRUE(silent) << peer->Transcript();
    ASSERT_FALSE(peer->WaitFor("status disconnected", std::chrono::seconds(30)).empty()) << peer->Transcript();
    EXPECT_TRUE(silent->WaitClosedByPeer(30));
    std::unique_ptr<HostileClient> next = ConnectAndHandshake();
    ASSERT_TRUE(next) << peer->Transcript();
    EXPECT_FALSE(peer->WaitFor("status connected").empty()) << peer->Transcript();
    // The next one is held to the same deadline.
    ASSERT_FALSE(peer->WaitFor("status disconnected", std::chrono::seconds(30)).empty()) << peer->Transcript();
    EXPECT_TRUE(next->WaitClosedByPeer(30));
}

// A real client after one that queued 40 large and 200 small reads and left unread: the
// first listing and echo of the new session are answered at once.
TEST_F(HostilePeerTest, TheFirstCallsAfterAFloodOfReadsAreAnsweredAtOnce) {
    StartPeer();
    const std::filesystem::path big = SparseGibibyteFile();
    {
        std::unique_ptr<HostileClient> connected = ConnectedClient();
        ASSERT_TRUE(connected) << peer->Transcript();
        std::uint16_t callId = 1;
        const std::vector<std::uint32_t> handles = OpenHandles(*connected, big, 240, callId);
        ASSERT_EQ(handles.size(), 240u);
        for (std::size_t i = 0; i < handles.size(); ++i)
            if (!connected->SendCall(callId++, u"ReadFile", ReadRequest(handles[i], i < 40 ? kLargestRead : 4096)))
                break;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ASSERT_FALSE(peer->WaitFor("status disconnected", std::chrono::seconds(60)).empty()) << peer->Transcript();
    PeerProcess client({"--client", "127.0.0.1", std::to_string(port), "--files"});
    ASSERT_FALSE(client.WaitFor("status connected").empty()) << client.Transcript() << peer->Transcript();
    const auto asked = std::chrono::steady_clock::now();
    // Waits already given up or cleared hold up no worker: the first calls are answered
    // as on an idle peer (the time is printed), well inside a call's time-out.
    client.Send("fs-list " + folder.string());
    EXPECT_FALSE(client.WaitFor("fs-list ok", PeerProcess::Patient(std::chrono::seconds(10))).empty())
        << client.Transcript();
    client.Send("echo 100 10000");
    EXPECT_FALSE(client.WaitFor("echo 100 ok", PeerProcess::Patient(std::chrono::seconds(10))).empty())
        << client.Transcript();
    std::cout << "[ timing ] a listing and an echo after the flood: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
              << " ms\n";
}

namespace {

// The peer's handshake deadline (the TCP channel's): what a silent connection is given.
constexpr std::chrono::seconds kHandshakeDeadline{5};

// A client that connected and waits to be served as the real client does: it pings at
// once and twice a second while it waits, answers the peer's first ping once the peer
// takes it, and gives up after `cap`. The time it waited, or nothing.
std::optional<std::chrono::steady_clock::duration> WaitUntilServed(HostileClient& client,
                                                                   std::chrono::steady_clock::duration cap) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t tick = 1; std::chrono::steady_clock::now() - start < cap; ++tick) {
        std::vector<Base::SmartPtr<Transports::CPacket>> frames;
        if (!client.SendPing(tick) || !client.TakeFrames(500, frames))
            return std::nullopt;
        for (const Base::SmartPtr<Transports::CPacket>& frame : frames)
            if (frame && frame->type == Transports::PacketType::Ping)
                return client.SendPong(frame->tick) ? std::optional(std::chrono::steady_clock::now() - start)
                                                    : std::nullopt;
    }
    return std::nullopt;
}

double InDeadlines(std::chrono::steady_clock::duration waited) {
    return std::chrono::duration<double>(waited) / kHandshakeDeadline;
}

} // namespace

// A client that greets and then neither answers nor reads (the lost-peer time is two
// minutes): once a second client arrives and pings as it waits, the silent one is
// dropped within the handshake deadline and the second is served.
TEST_F(HostilePeerTest, ASilentClientGivesWayToTheNextWithinTheHandshakeDeadline) {
    StartPeer();
    std::unique_ptr<HostileClient> silent = ConnectedClient();
    ASSERT_TRUE(silent) << peer->Transcript();
    HostileClient next(port);
    ASSERT_TRUE(next.IsConnected());
    const auto waited = WaitUntilServed(next, 6 * kHandshakeDeadline);
    ASSERT_TRUE(waited) << peer->Transcript();
    std::cout << "[ timing ] served after a silent client: " << InDeadlines(*waited) << " handshake deadlines\n";
    EXPECT_LT(InDeadlines(*waited), 3.0);
    EXPECT_TRUE(silent->WaitClosedByPeer(30));
    EXPECT_FALSE(peer->WaitFor("status connected").empty()) << peer->Transcript();
}

// A client queued behind a connection that never greets is not thrown away with it: it
// is served within the handshake deadline, whether the silent one was taken first (and
// dropped once the queued one pinged) or waits on, holding nothing.
TEST_F(HostilePeerTest, AClientQueuedBehindASilentConnectionIsServedInTime) {
    StartPeer();
    HostileClient silent(port);
    ASSERT_TRUE(silent.IsConnected());
    HostileClient queued(port);
    ASSERT_TRUE(queued.IsConnected());
    const auto waited = WaitUntilServed(queued, 6 * kHandshakeDeadline);
    ASSERT_TRUE(waited) << peer->Transcript();
    EXPECT_LT(InDeadlines(*waited), 3.0);
}

// A client that greets, falls silent and reconnects at once each time it is dropped does
// not keep out a client that tries once.
TEST_F(HostilePeerTest, AClientThatReconnectsAtOnceDoesNotKeepOutOneThatTriesOnce) {
    StartPeer();
    std::atomic<bool> stop{false};
    std::atomic<int> reconnects{0};
    std::thread pest([&] {
        while (!stop.load()) {
            HostileClient again(port);
            if (!again.IsConnected())
                continue;
            again.Handshake();
            ++reconnects;
            while (!stop.load() && !again.WaitClosedByPeer(1)) {
            }
        }
    });
    // The pest holds the peer first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reconnects.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HostileClient once(port);
    ASSERT_TRUE(once.IsConnected());
    const auto waited = WaitUntilServed(once, 6 * kHandshakeDeadline);
    stop = true;
    pest.join();
    ASSERT_TRUE(waited) << reconnects.load() << " reconnects\n" << peer->Transcript();
    EXPECT_LT(InDeadlines(*waited), 3.0);
}

// Clients from the partner's own address that greet, fall silent and reconnect at once
// each time they are dropped, several at a time, all queued before the real client (a
// peer program with its own handshake deadline) connects: the real client keeps its
// place in the queue while it waits, and is served once those ahead of it were dropped.
// With more of them than the queue has places, the real client, which speaks at once,
// takes the place of one that waits in silence.
class ReconnectingPestsTest : public HostilePeerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReconnectingPestsTest, AQueuedClientKeepsItsPlaceUntilItIsServed) {
    StartPeer();
    const int pests = GetParam();
    std::atomic<bool> stop{false};
    std::atomic<int> connected{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < pests; ++i)
        threads.emplace_back([&] {
            bool counted = false;
            while (!stop.load()) {
                HostileClient again(port);
                if (!again.IsConnected())
                    continue;
                if (!counted) {
                    counted = true;
                    ++connected;
                }
                // Waits for its turn, greets once served, and falls silent until dropped.
                while (!stop.load()) {
                    if (again.Handshake()) {
                        while (!stop.load() && !again.WaitClosedByPeer(1)) {
                        }
                        break;
                    }
                    if (again.WaitClosedByPeer(1))
                        break;
                }
            }
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (connected.load() < pests && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    PeerProcess client({"--client", "127.0.0.1", std::to_string(port)});
    const bool served = !client.WaitFor("status connected", std::chrono::seconds(60)).empty();
    const auto waited = std::chrono::steady_clock::now() - start;
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(served) << client.Transcript() << peer->Transcript();
    std::cout << "[ timing ] served behind " << pests << " reconnecting clients after "
              << std::chrono::duration<double>(waited).count() << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Pests, ReconnectingPestsTest, ::testing::Values(3, 8, 9, 20));

namespace {

// What a client other than the partner does on each of its connections: kinds that make
// no progress towards the handshake, and kinds that only seem to.
enum class Pest {
    Silent,
    OneByte,
    OnePing,
    ByteThenEnd,
    PingForever,  // a ping every half second, for ever; answers nothing
    Greeter,      // pings every half second until served, answers the peer's first ping,
                  // then falls silent
    LateGreeter,  // as Greeter, but answers 900 ms late
    GreeterThenPings,  // as Greeter, but goes on pinging, and answers nothing more
    HalfFrames,   // half a ping every 900 ms: a whole one every 1.8 s
};

// Where the partner comes among the others: before them (served before they begin), when
// half of them have connected, or after them all.
enum class Arrives { First, Midway, Last };

struct PestCase {
    const char* name;
    std::vector<Pest> kinds;  // client i does kinds[i % kinds.size()]
    int clients;
    bool ownAddresses;  // client i from 127.0.1.(i+1), else from 127.0.0.1, as the partner
    Arrives arrives;
    int answerDelayMs = 0;  // how late the partner's bytes reach the peer
};

std::ostream& operator<<(std::ostream& out, const PestCase& c) { return out << c.name; }

std::vector<std::uint8_t> PingBytes(std::uint32_t tick) {
    Transports::CPacket ping;
    ping.type = Transports::PacketType::Ping;
    ping.tick = tick;
    std::vector<std::uint8_t> frame(ping.GetFrameSize());
    ping.Serialize(frame.data(), static_cast<unsigned>(frame.size()));
    return frame;
}

// Clients first to last of a case, each on a thread of its own: it connects, does its
// part, and connects again the moment the peer closes its connection, until the flood
// ends.
class PestFlood {
public:
    PestFlood(unsigned port, const PestCase& c, int first, int last) {
        for (int i = first; i < last; ++i) {
            const Pest kind = c.kinds[static_cast<std::size_t>(i) % c.kinds.size()];
            const std::uint32_t from = c.ownAddresses ? (127u << 24) | (1u << 8) | static_cast<std::uint32_t>(i + 1)
                                                      : INADDR_LOOPBACK;
            threads_.emplace_back([this, port, kind, from] { Knock(port, kind, from); });
        }
    }
    ~PestFlood() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }
    PestFlood(const PestFlood&) = delete;
    PestFlood& operator=(const PestFlood&) = delete;

    // Waits until every client has connected once.
    bool WaitAllConnected() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (connected_.load() < static_cast<int>(threads_.size()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return connected_.load() == static_cast<int>(threads_.size());
    }
    int Connections() const { return connections_.load(); }

private:
    void Knock(unsigned port, Pest kind, std::uint32_t from) {
        bool counted = false;
        while (!stop_.load()) {
            HostileClient client(port, from);
            if (!client.IsConnected())
                continue;
            ++connections_;
            if (!counted) {
                counted = true;
                ++connected_;
            }
            if (kind != Pest::Silent && kind != Pest::OneByte && kind != Pest::OnePing && kind != Pest::ByteThenEnd) {
                Converse(client, kind);
                continue;
            }
            const std::uint8_t byte = 0x34;  // a frame's first byte
            if (kind == Pest::OneByte || kind == Pest::ByteThenEnd)
                client.SendRaw(&byte, 1);
            if (kind == Pest::ByteThenEnd)
                client.CloseSending();
            if (kind == Pest::OnePing)
                client.SendPing(1);
            while (!stop_.load() && !client.WaitClosedByPeer(1)) {
            }
        }
    }
    // Sends what the kind sends, on its own time, and answers what it answers, until
    // the peer closes the connection or the flood ends.
    void Converse(HostileClient& client, Pest kind) {
        const auto start = std::chrono::steady_clock::now();
        const std::chrono::milliseconds period(kind == Pest::HalfFrames ? 900 : 500);
        const auto late = std::chrono::milliseconds(kind == Pest::LateGreeter ? 900 : 0);
        long long acts = -1;
        bool greeted = false;
        std::optional<std::pair<std::chrono::steady_clock::time_point, std::uint32_t>> answer;  // when, what
        while (!stop_.load()) {
            const auto now = std::chrono::steady_clock::now();
            const long long due = (now - start) / period;
            if (due > acts) {
                acts = due;
                const std::vector<std::uint8_t> ping = PingBytes(static_cast<std::uint32_t>(due));
                const std::size_t half = ping.size() / 2;
                if (kind == Pest::HalfFrames)
                    client.SendRaw(ping.data() + (due % 2 == 1 ? half : 0), due % 2 == 1 ? ping.size() - half : half);
                else if (kind == Pest::PingForever || kind == Pest::GreeterThenPings || !greeted)
                    client.SendRaw(ping.data(), ping.size());
            }
            if (answer && answer->first <= now) {
                client.SendPong(answer->second);
                answer.reset();
            }
            std::vector<Base::SmartPtr<Transports::CPacket>> frames;
            if (!client.TakeFrames(20, frames))
                return;
            const bool greets = kind == Pest::Greeter || kind == Pest::LateGreeter || kind == Pest::GreeterThenPings;
            for (const Base::SmartPtr<Transports::CPacket>& frame : frames)
                if (greets && !greeted && frame && frame->type == Transports::PacketType::Ping) {
                    answer.emplace(std::chrono::steady_clock::now() + late, frame->tick);
                    greeted = true;
                }
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> connected_{0};
    std::atomic<int> connections_{0};
    std::vector<std::thread> threads_;
};

std::size_t CountLines(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

// What a connection served ahead of the partner costs it at most: the peer's second for
// a connection to show that it is there while another waits, a pass of its I/O thread
// (200 ms at most) and the time to take the next, with room for a busy machine.
constexpr std::chrono::milliseconds kTurn{1500};

} // namespace

// Clients from the partner's PC (or behind its address) that make no progress towards
// the handshake, or only seem to, more of them than the peer has places, each connecting
// again the moment it is dropped, and the real client (a peer program) arriving among
// them: it is served within 30 s, and after at most about a second for each client that
// came before it; it connects once, its connection is never the one closed, and its
// session carries calls once served. With the partner served before they begin, and
// with a partner whose bytes all reach the peer 400 ms late, it is never dropped.
class ClientsWithoutProgressTest : public HostilePeerTest, public ::testing::WithParamInterface<PestCase> {};

TEST_P(ClientsWithoutProgressTest, DoNotKeepOutThePartner) {
    const PestCase& c = GetParam();
    StartPeer();
    const int ahead = c.arrives == Arrives::First ? 0 : c.arrives == Arrives::Midway ? c.clients / 2 : c.clients;
    std::unique_ptr<DelayLink> link;
    if (c.answerDelayMs != 0) {
        link = std::make_unique<DelayLink>(port, std::chrono::milliseconds(c.answerDelayMs));
        ASSERT_NE(0u, link->Port());
    }
    const std::filesystem::path partnerLog = folder / "partner.log";
    const auto startPartner = [&] {
        return std::make_unique<PeerProcess>(std::vector<std::string>{
            "--client", "127.0.0.1", std::to_string(link ? link->Port() : port), "--log", partnerLog.string()});
    };
    PestFlood before(port, c, 0, ahead);
    ASSERT_TRUE(before.WaitAllConnected()) << peer->Transcript();
    if (ahead > 0)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<PeerProcess> partner = startPartner();
    if (ahead == 0 && link) {
        // Served: the others begin at once, before the partner's late answer has come.
        const auto until = start + std::chrono::seconds(30);
        while (!link->ServerSpoke() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(link->ServerSpoke()) << partner->Transcript() << peer->Transcript();
    } else if (ahead == 0) {
        ASSERT_FALSE(partner->WaitFor("status connected", std::chrono::seconds(30)).empty()) << partner->Transcript();
    } else {
        // In the queue: the others that come after it connect after it (through the
        // link, once the link has connected on its behalf).
        const auto until = start + std::chrono::seconds(30);
        while ((CountLines(partnerLog, "CTcpClientDevice connected") == 0 || (link && !link->ServerConnected())) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PestFlood after(port, c, ahead, c.clients);
    ASSERT_TRUE(after.WaitAllConnected()) << peer->Transcript();
    if (ahead > 0 || link) {
        ASSERT_FALSE(partner->WaitFor("status connected", std::chrono::seconds(30)).empty())
            << before.Connections() + after.Connections() << " connections of the others\n"
            << partner->Transcript() << peer->Transcript();
        const auto waited = std::chrono::steady_clock::now() - start;
        std::cout << "[ timing ] served after " << ahead << " of " << c.clients << " clients: "
                  << std::chrono::duration<double>(waited).count() << " s\n";
        EXPECT_LE(waited, std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(30), (ahead + 1) * kTurn));
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the others go on knocking meanwhile
    partner->Send("echo 1000");
    EXPECT_FALSE(partner->WaitFor("echo 1000 ok").empty()) << partner->Transcript();
    EXPECT_EQ(1u, CountLines(partnerLog, "CTcpClientDevice connected")) << partner->Transcript();
    EXPECT_EQ(std::string::npos, partner->Transcript().find("status disconnected")) << partner->Transcript();
}

const std::vector<Pest> kPestMix = {Pest::OnePing, Pest::Silent, Pest::OneByte, Pest::ByteThenEnd};
const std::vector<Pest> kSeemingMix = {Pest::PingForever, Pest::Greeter, Pest::LateGreeter, Pest::HalfFrames};

INSTANTIATE_TEST_SUITE_P(
    Pests, ClientsWithoutProgressTest,
    ::testing::Values(PestCase{"OneByte9", {Pest::OneByte}, 9, false, Arrives::Last},
                      PestCase{"OneByte20", {Pest::OneByte}, 20, false, Arrives::Last},
                      PestCase{"OnePing9", {Pest::OnePing}, 9, false, Arrives::Last},
                      PestCase{"OnePing20", {Pest::OnePing}, 20, false, Arrives::Last},
                      PestCase{"ByteThenEnd9", {Pest::ByteThenEnd}, 9, false, Arrives::Last},
                      PestCase{"ByteThenEnd20", {Pest::ByteThenEnd}, 20, false, Arrives::Last},
                      PestCase{"MixFromOwnAddresses9", kPestMix, 9, true, Arrives::Last},
                      PestCase{"MixFromOwnAddresses20", kPestMix, 20, true, Arrives::Last},
                      PestCase{"MixWithThePartnerFirst20", kPestMix, 20, true, Arrives::First},
                      PestCase{"PingForever9First", {Pest::PingForever}, 9, false, Arrives::First},
                      PestCase{"PingForever9Midway", {Pest::PingForever}, 9, false, Arrives::Midway},
                      PestCase{"PingForever9Last", {Pest::PingForever}, 9, false, Arrives::Last},
                      PestCase{"PingForever20First", {Pest::PingForever}, 20, false, Arrives::First},
                      PestCase{"PingForever20Midway", {Pest::PingForever}, 20, false, Arrives::Midway},
                      PestCase{"PingForever20Last", {Pest::PingForever}, 20, false, Arrives::Last},
                      PestCase{"Greeter9First", {Pest::Greeter}, 9, false, Arrives::First},
                      PestCase{"Greeter9Midway", {Pest::Greeter}, 9, false, Arrives::Midway},
                      PestCase{"Greeter9Last", {Pest::Greeter}, 9, false, Arrives::Last},
                      PestCase{"Greeter20First", {Pest::Greeter}, 20, false, Arrives::First},
                      PestCase{"Greeter20Midway", {Pest::Greeter}, 20, false, Arrives::Midway},
                      PestCase{"Greeter20Last", {Pest::Greeter}, 20, false, Arrives::Last},
                      PestCase{"LateGreeter20Last", {Pest::LateGreeter}, 20, false, Arrives::Last},
                      PestCase{"GreeterThenPings20Last", {Pest::GreeterThenPings}, 20, false, Arrives::Last},
                      PestCase{"HalfFrames20Last", {Pest::HalfFrames}, 20, false, Arrives::Last},
                      PestCase{"SeemingMixFromOwnAddresses20Midway", kSeemingMix, 20, true, Arrives::Midway},
                      PestCase{"SlowPartnerAmongPingers20Last", {Pest::PingForever}, 20, false, Arrives::Last, 400},
                      PestCase{"SlowPartnerAmongGreeters20Midway", {Pest::Greeter}, 20, false, Arrives::Midway, 400},
                      // The partner served, and twenty arriving before its late answer came.
                      PestCase{"SlowPartnerMidHandshake20", kSeemingMix, 20, false, Arrives::First, 400}),
    [](const ::testing::TestParamInfo<PestCase>& info) { return std::string(info.param.name); });

namespace {

// A folder of `count` files with names of `nameLength` characters: a listing answer of
// about count * (2 * nameLength + 50) bytes.
void MakeLargeFolder(const std::filesystem::path& folder, int count, std::size_t nameLength = 240) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, nameLength - name.size(), 'n');
        std::ofstream(folder / name).close();
    }
}

} // namespace

// Listings of a large folder, asked again and again and never read: what a listing and
// its answer hold counts before it runs, as a read's count does, so the peak stays below
// the goal; and the memory comes back once the client has left.
TEST_F(HostilePeerTest, ListingsTheClientDoesNotReadCountBeforeTheyRun) {
    const std::filesystem::path large = folder / "large";
    MakeLargeFolder(large, 60000);
    StartPeer();
    const std::uint64_t start = Memory("VmRSS");
    {
        std::unique_ptr<HostileClient> connected = ConnectedClient();
        ASSERT_TRUE(connected) << peer->Transcript();
        // One listing read whole: has, count, and each entry with its name. Listing
        // 60,000 files takes a while on a busy machine.
        connected->SetPatience(60000);
        Base::SmartPtr<Base::ByteArray> whole = connected->Call(100, u"GetFiles", PathRequest(large.u16string()));
        ASSERT_TRUE(whole && whole->get_Length() >= 8) << peer->Transcript();
        std::int32_t head[2] = {};
        std::memcpy(head, whole->get_Data(), sizeof head);
        EXPECT_EQ(head[0], 1);
        EXPECT_EQ(head[1], 60000);
        EXPECT_EQ(whole->get_Length(), 8u + 60000u * (4 + 2 * 241 + 36));
        whole = nullptr;
        connected->SetPatience(2000);
        for (std::uint16_t call = 1; call <= 20; ++call) {
            const char16_t* name = call % 2 == 0 ? u"GetFiles" : u"GetSubFolders";
            if (!connected->SendCall(call, name, PathRequest(large.u16string())))
                break;
        }
        const std::uint64_t peak = SettledPeak();
        std::cout << "[ memory ] 20 unread listings of 60,000 long names: peak " << peak / MiB << " MiB, start "
                  << start / MiB << " MiB\n";
        EXPECT_LT(peak, 300 * MiB);
    }
    ASSERT_FALSE(peer->WaitFor("status disconnected", std::chrono::seconds(60)).empty()) << peer->Transcript();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::uint64_t after = Memory("VmRSS");
    std::cout << "[ memory ] 5 s after the client left: " << after / MiB << " MiB\n";
    EXPECT_LT(static_cast<std::int64_t>(after) - static_cast<std::int64_t>(start), static_cast<std::int64_t>(50 * MiB));
}

// Reads of about 99 MiB of data that does not shrink, from a peer that compresses: the
// compressed copy counts with its answer, and a copy that saves nothing is not joined
// into a second one, so the peak stays below the goal.
TEST_F(HostilePeerTest, IncompressibleReadsTheClientDoesNotReadStayBelowTheGoal) {
    const std::filesystem::path noise = folder / "noise";
    {
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::ofstream out(noise, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (int i = 0; i < 100; ++i) {
            random.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    StartPeer({}, Compression::On);
    std::unique_ptr<HostileClient> connected = ConnectedClient();
    ASSERT_TRUE(connected) << peer->Transcript();
    std::uint16_t callId = 1;
    const std::vector<std::uint32_t> handles = OpenHandles(*connected, noise, 20, callId);
    ASSERT_EQ(handles.size(), 20u);
    for (const std::uint32_t handle : handles)
        if (!connected->SendCall(callId++, u"ReadFile", ReadRequest(handle, kLargestRead)))
            break;
    const std::uint64_t peak = SettledPeak();
    std::cout << "[ memory ] 20 unread incompressible reads of 99 MiB: peak " << peak / MiB << " MiB\n";
    EXPECT_LT(peak, 300 * MiB);
}

// Listings of a folder of 100,000 files asked by the dozen and read whole, so that every
// worker builds them in turn: what the workers freed is not kept by the process, during
// the session (the peak stays below the goal) or after it.
TEST_F(HostilePeerTest, ListingsReadWholeLeaveNoPeakBehindInThePeer) {
    const std::filesystem::path large = folder / "large";
    MakeLargeFolder(large, 100000);
    StartPeer();
    const std::uint64_t start = Memory("VmRSS");
    {
        std::unique_ptr<HostileClient> connected = ConnectedClient();
        ASSERT_TRUE(connected) << peer->Transcript();
        connected->SetPatience(60000);
        constexpr int Rounds = 4;
        constexpr int AtOnce = 10;
        std::uint16_t callId = 1;
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < AtOnce; ++i) {
                const char16_t* name = i % 3 == 2 ? u"GetSubFolders" : u"GetFiles";
                ASSERT_TRUE(connected->SendCall(callId++, name, PathRequest(large.u16string())));
            }
            for (int answered = 0; answered < AtOnce;) {
                Base::SmartPtr<Transports::CPacket> packet = connected->ReadPacket();
                ASSERT_TRUE(packet) << "round " << round << ", " << answered << " answers\n" << peer->Transcript();
                if (packet->type == Transports::PacketType::Ping)
                    connected->SendPong(packet->tick);
                else if (packet->type == Transports::PacketType::RpcResponse)
                    ++answered;
            }
        }
        const std::uint64_t peak = SettledPeak();
        std::cout << "[ memory ] " << Rounds * AtOnce << " listings of 100,000 files read whole: peak " << peak / MiB
                  << " MiB, start " << start / MiB << " MiB, now " << Memory("VmRSS") / MiB << " MiB\n";
        EXPECT_LT(peak, 300 * MiB);
    }
    ASSERT_FALSE(peer->WaitFor("status disconnected", std::chrono::seconds(60)).empty()) << peer->Transcript();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::uint64_t after = Memory("VmRSS");
    std::cout << "[ memory ] 5 s after the client left: " << after / MiB << " MiB\n";
    EXPECT_LT(static_cast<std::int64_t>(after) - static_cast<std::int64_t>(start), static_cast<std::int64_t>(50 * MiB));
}

namespace {

// What the partner's session goes through while others wait for the serving peer.
enum class Ordeal {
    Listings,      // listings of a folder of 100,000 files, whose answers take a while to make
    ClientStops,   // the partner's process stopped for 1.5 s every 5 s
    ServerStops,   // the serving peer's process stopped likewise
    Quiet,         // nothing to ask
};

struct WaitCase {
    const char* name;
    Ordeal ordeal;
    int waiting;              // connections that wait, pinging twice a second as a client does
    int delayMs = 0;          // how late the partner's bytes reach the peer: its round trip
    bool realWaiter = false;  // one more waits: a second copy of the peer program
    // Whether the peer's bytes reach the partner as late, over a link of bounded throughput.
    DelayLink::Delayed delayed = DelayLink::Delayed::ClientBytes;
};

std::ostream& operator<<(std::ostream& out, const WaitCase& c) { return out << c.name; }

constexpr int kListedFiles = 100000;
constexpr DelayLink::Delayed kBothWays = DelayLink::Delayed::BothWays;

// Stops the process for `stopped` every `period`, for `total`.
void StopNowAndThen(PeerProcess& process, std::chrono::milliseconds total) {
    constexpr std::chrono::milliseconds period(5000);
    constexpr std::chrono::milliseconds stopped(1500);
    const auto end = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() + period <= end) {
        std::this_thread::sleep_for(period - stopped);
        process.Signal(SIGSTOP);
        std::this_thread::sleep_for(stopped);
        process.Signal(SIGCONT);
    }
}

} // namespace

// The partner, a real peer program in a session with the serving peer, and connections
// that wait for the serving peer meanwhile: whatever the session goes through (listings
// whose answers take the serving peer a second or more to make, a slow link that brings
// each side's bytes 0.3 s late, or one that brings the partner's bytes 0.6 s to 1.2 s late, either process stopped for 1.5 s every 5 s), the
// partner keeps the link and every listing comes whole. The waiting ones, never served,
// are never dropped either.
class APartnerWhileOthersWait : public HostilePeerTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(APartnerWhileOthersWait, KeepsTheLink) {
    const WaitCase& c = GetParam();
    const std::filesystem::path large = folder / "large";
    if (c.ordeal == Ordeal::Listings)
        MakeLargeFolder(large, kListedFiles, 50);
    StartPeer();
    std::unique_ptr<DelayLink> link;
    if (c.delayMs != 0) {
        link = std::make_unique<DelayLink>(port, std::chrono::milliseconds(c.delayMs), c.delayed);
        ASSERT_NE(0u, link->Port());
    }
    PeerProcess partner({"--client", "127.0.0.1", std::to_string(link ? link->Port() : port), "--files", "--log",
                         (folder / "partner.log").string()});
    // In session on both sides (over a slow link the partner counts itself connected a
    // round trip before the serving peer does) before the others begin to wait.
    ASSERT_FALSE(partner.WaitFor("status connected").empty()) << partner.Transcript() << peer->Transcript();
    ASSERT_FALSE(peer->WaitFor("status connected").empty()) << peer->Transcript();
    PestFlood waiting(port, PestCase{c.name, {Pest::PingForever}, c.waiting, false, Arrives::First}, 0, c.waiting);
    ASSERT_TRUE(waiting.WaitAllConnected()) << peer->Transcript();
    std::unique_ptr<PeerProcess> second;
    if (c.realWaiter)
        second = std::make_unique<PeerProcess>(
            std::vector<std::string>{"--client", "127.0.0.1", std::to_string(port), "--log", (folder / "second.log").string()});
    switch (c.ordeal) {
    case Ordeal::Listings:
        for (int round = 0; round < 6; ++round) {
            partner.Send("fs-count " + large.string());
            EXPECT_EQ("fs-count ok " + std::to_string(kListedFiles) + " 0",
                      partner.WaitFor("fs-count ", PeerProcess::Patient(std::chrono::seconds(30))))
                << "round " << round;
        }
        break;
    case Ordeal::ClientStops: StopNowAndThen(partner, std::chrono::seconds(40)); break;
    case Ordeal::ServerStops: StopNowAndThen(*peer, std::chrono::seconds(40)); break;
    case Ordeal::Quiet: std::this_thread::sleep_for(std::chrono::seconds(60)); break;
    }
    partner.Send("echo 1000");
    EXPECT_FALSE(partner.WaitFor("echo 1000 ok").empty()) << partner.Transcript();
    EXPECT_EQ(std::string::npos, partner.Transcript().find("status disconnected")) << partner.Transcript();
    EXPECT_EQ(0u, CountLines(folder / "peer.log", "dropped")) << LinesWith(folder / "peer.log", "CBaseChannel");
    EXPECT_EQ(c.waiting, waiting.Connections()) << "connections of the waiting ones";
}

INSTANTIATE_TEST_SUITE_P(
    HostilePeerTest, APartnerWhileOthersWait,
    ::testing::Values(WaitCase{"ListingWithOneWaiting", Ordeal::Listings, 1},
                      WaitCase{"ListingWithThreeWaiting", Ordeal::Listings, 3},
                      WaitCase{"ListingWithASecondClientWaiting", Ordeal::Listings, 0, 0, true},
                      WaitCase{"ListingOverASlowLinkWithOneWaiting", Ordeal::Listings, 1, 300, false, kBothWays},
                      WaitCase{"ListingOverASlowLinkWithThreeWaiting", Ordeal::Listings, 3, 300, false, kBothWays},
                      WaitCase{"ThePartnerStoppingNowAndThen", Ordeal::ClientStops, 1},
                      WaitCase{"TheServingPeerStoppingNowAndThen", Ordeal::ServerStops, 1},
                      WaitCase{"ARoundTripOf600Ms", Ordeal::Quiet, 1, 600},
                      WaitCase{"ARoundTripOf1200Ms", Ordeal::Quiet, 1, 1200}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// While a session runs and nobody waits, the serving peer asks the system for nothing on
// each pass of its I/O thread: arrivals are taken when the listener is ready, and the
// bytes the peer has taken are read only while a write waits for them. strace counts.
TEST_F(HostilePeerTest, AQuietSessionAsksNothingOfTheSystemPerPass) {
    StartPeer();
    PeerProcess partner({"--client", "127.0.0.1", std::to_string(port)});
    ASSERT_FALSE(partner.WaitFor("status connected").empty()) << partner.Transcript();
    const std::filesystem::path trace = folder / "trace";
    const std::string command = "timeout -s INT 3 strace -f -qq -e trace=accept4,ioctl -o " + trace.string() +
                                " -p " + std::to_string(peer->Pid()) + " 2>/dev/null";
    ASSERT_NE(127, WEXITSTATUS(std::system(command.c_str())));
    ASSERT_TRUE(std::filesystem::exists(trace)) << "strace did not run";
    EXPECT_EQ(0u, CountLines(trace, "accept4(")) << "a quiet session of 3 s";
    EXPECT_EQ(0u, CountLines(trace, "ioctl(")) << "a quiet session of 3 s";
}
