// What a peer said it does holds for its link alone. Over real TCP channels on this
// machine, the client first links to a server of this version, whose close answers say
// it answers "FlushWrites", and then (as discovery hands it the next peer's link) to a
// server of an earlier version: that one answers a close with its result alone and
// leaves a call it does not know unanswered. The client's batch there asks no flush and
// ends; asked one, it would wait out the flush time-out of half an hour.
#include "LocalFixture.h"

#include "transportsex/ForwardingChannel.h"
#include "transportsex/TcpChannel.h"
#include "transportsex/TcpServerDevice.h"
#include "zelviolib/remote/CRemoteFileSystem.h"
#include "zelviolib/remote/CRemoteFileSystemServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZelvioLibTests {
namespace {

using namespace std::chrono_literals;
using Transports::CCommunicationChannel;
using Bytes = std::string;

// Bounds each wait of this test; never reached where the client behaves.
constexpr auto kDeadline = 60s;

bool Eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The serving end of a TCP link on a port of its own choosing.
class ListeningChannel : public Transports::CTcpChannel {
public:
    ListeningChannel() : CTcpChannel(new StatusCallback(), 0) {}
    DWORD Port() { return dynamic_cast<Transports::CTcpServerDevice&>(*device).GetPort(); }
};

// A channel that hands every call to the link it was last given, as the discovery
// channel hands them to the TCP channel it made for the peer of the moment.
class NextPeersChannel : public Transports::CForwardingChannel {
public:
    NextPeersChannel() : CForwardingChannel(new StatusCallback()) {}
    void Use(Base::SmartPtr<CCommunicationChannel> link) {
        std::lock_guard<std::mutex> guard(lock_);
        link_ = link;
    }
    int Start() override { return 1; }
    int Stop() override { return 1; }
    void RegisterRPC(const char16_t*, Base::SmartPtr<Transports::CChannelCallback>) override {}
    void UnregisterRPC(const char16_t*) override {}

protected:
    Base::SmartPtr<CCommunicationChannel> GetForwardTarget() override {
        std::lock_guard<std::mutex> guard(lock_);
        return link_;
    }

private:
    std::mutex lock_;
    Base::SmartPtr<CCommunicationChannel> link_; // guarded by lock_
};

// Answers every call with the same bytes, as an earlier version's procedure of that
// name answered.
class Canned : public Transports::CChannelCallback {
public:
    explicit Canned(Bytes answer) : answer_(std::move(answer)) {}
    void Invoke(Transports::CCallbackParams& params) override {
        params.outputBuffer = new Base::ByteArray(answer_.data(), static_cast<unsigned>(answer_.size()));
    }

private:
    const Bytes answer_;
};

class FlushAskedPerLink : public LocalFixture {
protected:
    void TearDown() override {
        for (auto& channel : clients)
            channel->Stop();
        if (server)
            server->Stop();
        for (auto& channel : servers)
            channel->Stop();
        LocalFixture::TearDown();
    }

    // A TCP link to a fresh server channel, `serve` registering its procedures there
    // before the link is made; the client's end, connected.
    Base::SmartPtr<CCommunicationChannel> Link(const std::function<void(Base::SmartPtr<ListeningChannel>)>& serve) {
        Base::SmartPtr<ListeningChannel> listening = new ListeningChannel();
        servers.push_back(listening);
        serve(listening);
        EXPECT_EQ(listening->Start(), 1);
        EXPECT_TRUE(Eventually([&] { return listening->Port() != 0; }));
        Base::SmartPtr<Transports::CTcpChannel> client =
            new Transports::CTcpChannel(new CCommunicationChannel::StatusCallback(), u"127.0.0.1", listening->Port());
        clients.push_back(client);
        EXPECT_EQ(client->Start(), 1);
        EXPECT_TRUE(Eventually([&] { return client->IsConnected() == 1 && listening->IsConnected() == 1; }));
        return client;
    }
    // Writes a file through the client and closes it.
    void WriteFile(const std::string& name) {
        const HANDLE handle = remote->CreateFile_(temp.Text(name), GENERIC_WRITE, 0, CREATE_NEW, 0);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(remote->WriteFile_(handle, "batch", 5, &written));
        ASSERT_TRUE(remote->CloseFile(handle));
    }

    std::vector<Base::SmartPtr<CCommunicationChannel>> servers, clients;
    Base::SmartPtr<CRemoteFileSystemServer> server;
    Base::SmartPtr<NextPeersChannel> links = new NextPeersChannel();
    Base::SmartPtr<CRemoteFileSystem> remote = Base::MakeSmart<CRemoteFileSystem>(links);
};

TEST_F(FlushAskedPerLink, ABatchOnTheNextPeersLinkAsksNoFlushOfAnEarlierServer) {
    // This version's server, which flushes.
    links->Use(Link([&](Base::SmartPtr<ListeningChannel> channel) {
        server = Base::MakeSmart<CRemoteFileSystemServer>(channel);
        ASSERT_EQ(server->Start(), 1);
    }));
    WriteFile("first.txt");
    EXPECT_TRUE(remote->FlushWrites(IFileSystem::Unconfirmed::TakenBack));
    EXPECT_EQ(Read(temp.Bytes("first.txt")), "batch");

    // The link ends; the next peer is of an earlier version.
    clients.back()->Stop();
    links->Use(Link([](Base::SmartPtr<ListeningChannel> channel) {
        channel->RegisterRPC(u"CreateFile", new Canned(Bytes("\x07\0\0\0", 4)));
        channel->RegisterRPC(u"WriteFile", new Canned(Bytes("\x01\0\0\0\x05\0\0\0", 8)));
        channel->RegisterRPC(u"CloseFile", new Canned(Bytes("\x01\0\0\0", 4)));
    }));
    WriteFile("second.txt");
    auto flushed = std::async(std::launch::async, [&] {
        try {
            return remote->FlushWrites(IFileSystem::Unconfirmed::TakenBack);
        } catch (Base::Exception* raw) {
            const std::unique_ptr<Base::Exception> e(raw);
            return BOOL(FALSE);
        }
    });
    const bool ended = flushed.wait_for(kDeadline) == std::future_status::ready;
    if (!ended)
        clients.back()->Stop(); // ends the call that waits for an answer
    EXPECT_TRUE(ended) << "the batch asked a flush of a server that never answers it";
    EXPECT_TRUE(flushed.get());
}

// A flush on a link that ended after the batch's writes: nothing answers for them (the
// server that took them settled them as its link ended, taking back what no flush had
// confirmed), so the batch is told failed, whether no peer is linked at the flush or the
// next one, of this version, is.
TEST_F(FlushAskedPerLink, ABatchWhoseLinkEndedBeforeItsFlushIsToldFailed) {
    for (const bool nextPeer : {false, true}) {
        SCOPED_TRACE(nextPeer ? "the next peer is linked" : "no peer is linked");
        const auto serve = [&](Base::SmartPtr<ListeningChannel> channel) {
            server = Base::MakeSmart<CRemoteFileSystemServer>(channel);
            ASSERT_EQ(server->Start(), 1);
        };
        links->Use(Link(serve));
        WriteFile(nextPeer ? "after.txt" : "before.txt");
        clients.back()->Stop();
        ASSERT_TRUE(Eventually([&] { return links->GetLinkNumber() == 0; }));
        if (nextPeer) {
            server->Stop();
            links->Use(Link(serve));
            WriteFile("next.txt");
        }
        const auto flushed = [&] {
            try {
                return remote->FlushWrites(IFileSystem::Unconfirmed::TakenBack);
            } catch (Base::Exception* raw) {
                const std::unique_ptr<Base::Exception> e(raw);
                return FALSE;
            }
        };
        EXPECT_FALSE(flushed()) << "a batch no flush answered for was told done";
        // Asked again before any link is up (a caller settling what the first flush
        // left), it is no more told done.
        if (!nextPeer) {
            EXPECT_FALSE(flushed()) << "the lost batch was told done when asked again";
        }
        // A batch after it starts afresh.
        if (nextPeer) {
            WriteFile("later.txt");
            EXPECT_TRUE(remote->FlushWrites(IFileSystem::Unconfirmed::TakenBack));
        }
        server->Stop();
    }
}

} // namespace
} // namespace ZelvioLibTests
