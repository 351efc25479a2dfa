// A synchronisation with a peer in another process over TCP on 127.0.0.1 (the test
// peer program, serving its files), killed in the middle of copying a 200 MiB file:
// the run ends as ConnectionLost with its log saved, and no partial file is left under
// a real name on either side.
#include "PeerProcess.h"

#include "base/List.h"
#include "platform/IProgress.h"
#include "platform/Platform.h"
#include "transportsex/TcpChannel.h"
#include "zelviolib/sync/CFolderPair.h"
#include "zelviolib/sync/CFolderSynchronizer.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/remote/CRemoteFileSystem.h"
#include "zelviolib/sync/CSyncLog.h"
#include "zelviolib/sync/CSyncReport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

// GCC 12 reports the reference count of an object with virtual bases, reached right
// after its allocation, as outside that allocation (a known false positive of its
// -Warray-bounds), once enough of the fixture is inlined into one constructor.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

using namespace TransportsSystemTest;
using namespace ZelvioLib;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargeFile = 200u << 20;

class Folder {
public:
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/synctcp-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer {};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Kills the peer once the progress bar passes a position.
class KillAtPosition : public Platform::IProgress {
public:
    KillAtPosition(PeerProcess& peer, int position) : peer(peer), position(position) {}
    void Begin(int) override {}
    void SetPosition(int value) override {
        if (value >= position && !killed) {
            killed = true;
            peer.Kill();
        }
    }
    void SetText(const char16_t*) override {}
    void SetDetailText(const char16_t*) override {}
    void Finish(int) override {}
    PeerProcess& peer;
    const int position;
    bool killed = false;
};

class SyncTwoProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(peerHome.Path().empty());
        ::setenv("XDG_DATA_HOME", ownHome.Path().c_str(), 1);
        ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
        // The peer has its own trash home and finds a dead connection quickly.
        ::setenv("XDG_DATA_HOME", peerHome.Path().c_str(), 1);
        peer = std::make_unique<PeerProcess>(std::vector<std::string> {
            "--server", "0", "--files", "--ping-ready", "100", "--ping-connected", "250", "--lost-peer", "5000"});
        ::setenv("XDG_DATA_HOME", ownHome.Path().c_str(), 1);
        const std::string listening = peer->WaitFor("listening ");
        ASSERT_FALSE(listening.empty()) << peer->Transcript();
        const DWORD port = static_cast<DWORD>(std::stoul(listening.substr(std::string("listening ").size())));
        channel = new Transports::CTcpChannel(new Transports::CCommunicationChannel::StatusCallback(), u"127.0.0.1",
                                              port);
        remote = Base::MakeSmart<CRemoteFileSystem>(channel);
        ASSERT_EQ(channel->Start(), 1);
        for (int i = 0; i < 1000 && channel->IsConnected() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(channel->IsConnected(), 1);
        ASSERT_FALSE(peer->WaitFor("status connected").empty()) << peer->Transcript();
        fs::create_directory(here / "sync");
        fs::create_directory(there / "sync");
    }
    void TearDown() override {
        if (channel)
            channel->Stop();
        Platform::CPlatform::UninitializePlatform();
    }

    SyncResult RunKillingThePeer(const std::string& leftPath, const std::string& rightPath) {
        sync = Base::MakeSmart<CFolderSynchronizer>();
        sync->AddFolderPair(Base::MakeSmart<CFolderPair>(
            Base::MakeSmart<CFolder>(Base::String::FromUtf8(leftPath), local.get()),
            Base::MakeSmart<CFolder>(Base::String::FromUtf8(rightPath), remote.get())));
        KillAtPosition progress(*peer, 100); // a quarter of the way through the large file
        const SyncResult result = sync->SynchronizeFolders(&progress, nullptr, local.get(), remote.get());
        EXPECT_TRUE(progress.killed);
        return result;
    }

    static void WriteFile(const std::string& path, std::size_t size, char fill) {
        std::ofstream file(path, std::ios::binary);
        const std::string block(1 << 20, fill);
        for (std::size_t done = 0; done < size; done += block.size())
            file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
    }

    Folder ownHome, peerHome, here, there;
    std::unique_ptr<PeerProcess> peer;
    Base::SmartPtr<Transports::CTcpChannel> channel;
    Base::SmartPtr<CRemoteFileSystem> remote;
    Base::SmartPtr<CLocalFileSystem> local = Base::MakeSmart<CLocalFileSystem>();
    Base::SmartPtr<CFolderSynchronizer> sync;
};

TEST_F(SyncTwoProcesses, KillingThePeerWhileSendingEndsTheRunAsConnectionLost) {
    std::ofstream(here / "sync/a-done") << "complete";
    WriteFile(here / "sync/b-large", kLargeFile, 'x');
    std::ofstream(here / "sync/c-never") << "not reached";
    EXPECT_EQ(RunKillingThePeer(here / "sync", there / "sync"), SyncResult::ConnectionLost);

    auto report = sync->get_SyncLog()->Save(Base::String::FromUtf8(here / "sync.log"));
    EXPECT_EQ(report->LogPath.ToUtf8(), here / "sync.log");
    // What the peer took before it was killed no flush of it confirmed: a failure in the
    // log, which names it all the same.
    EXPECT_EQ(report->SendSuccesses, 0u);
    EXPECT_EQ(report->SendFailures, 1u);
    std::ifstream log(here / "sync.log");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(log), {}).find(there / "sync/a-done"), std::string::npos);
    // The killed peer could not clean up: its partial file stays, under a hidden
    // temporary name only.
    for (const std::string& name : Names(there / "sync"))
        EXPECT_TRUE(name == "a-done" || name.rfind(".quolvex-", 0) == 0) << name;
    std::ifstream done(there / "sync/a-done");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(done), {}), "complete");
}

TEST_F(SyncTwoProcesses, KillingThePeerWhileReceivingLeavesNoPartialFileHere) {
    std::ofstream(there / "sync/a-done") << "complete";
    WriteFile(there / "sync/b-large", kLargeFile, 'y');
    EXPECT_EQ(RunKillingThePeer(here / "sync", there / "sync"), SyncResult::ConnectionLost);
    EXPECT_EQ(sync->get_SyncLog()->Save(Base::String::FromUtf8(here / "sync.log"))->ReceiveSuccesses, 1u);
    // What the engine does when it releases the transport.
    local->DeleteCreatedFiles();
    EXPECT_EQ(Names(here / "sync"), std::vector<std::string> {"a-done"});
    EXPECT_EQ(Output("find '" + ownHome.Path() + "' -type f -size +0 -path '*/files/*'"), "")
        << "the partial file went to the Trash emptied";
}

} // namespace
