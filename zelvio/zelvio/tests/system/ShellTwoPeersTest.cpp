// Two copies of the shell as two processes over loopback: the version check, the
// "a tool starts" race, a lost and regained connection, settings across a restart and a
// peer with a hostile name. Both run in a network namespace of the test's own, whose
// loopback has the program's fixed ports to itself; they find each other through
// discovery at "BroadcastAddress" 127.255.255.255 (set in their machine hives).
// Namespaces need root; where they cannot be made the test skips, except under CI.
#include "PeerProcess.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

using TransportsSystemTest::PeerProcess;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

int Count(const std::string& text, const std::string& line) {
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Sets variables for the life of the object (the peers inherit them when started).
class Environment {
public:
    void Set(const char* name, const std::string& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

struct Pc {
    std::string dir, home;
};

class ShellTwoPeers : public ::testing::Test {
protected:
    void SetUp() override {
        netns = "qz28-" + std::to_string(::getpid());
        if (!Shell("ip netns add " + netns)) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true")
                FAIL() << "network namespaces cannot be made here (root and iproute2 are needed)";
            GTEST_SKIP() << "network namespaces cannot be made here (root and iproute2 are needed)";
        }
        made = true;
        ASSERT_TRUE(Shell("ip -n " + netns + " link set lo up"));
        fs::create_directories(QUOLVEX_BINARY_DIR "/Testing");
        std::string pattern = QUOLVEX_BINARY_DIR "/Testing/shell-peers-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        a = MakePc("a");
        b = MakePc("b");
    }

    void TearDown() override {
        peers.clear();
        if (made)
            Shell("ip netns del " + netns);
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }

    Pc MakePc(const std::string& name) {
        Pc pc{root + "/" + name, root + "/" + name + "/home"};
        for (const char* folder : {"/.config", "/.local/share", "/Documents", "/Shared"})
            fs::create_directories(pc.home + folder);
        std::ofstream(pc.home + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
        Environment environment;
        environment.Set("VANTREL_HKLM_DIR", pc.dir + "/hklm");
        environment.Set("VANTREL_HKCU_DIR", pc.dir + "/hkcu");
        auto key = Platform::CRegistry::CreateKey(u"HKLM\\Software\\Vantrel\\Quolvex");
        EXPECT_TRUE(key && key->SetStringValue(u"BroadcastAddress", u"127.255.255.255"));
        return pc;
    }

    PeerProcess& Start(const Pc& pc, const std::string& name, std::vector<std::string> extra = {}) {
        Environment environment;
        environment.Set("HOME", pc.home);
        environment.Set("XDG_CONFIG_HOME", pc.home + "/.config");
        environment.Set("XDG_DATA_HOME", pc.home + "/.local/share");
        environment.Set("VANTREL_HKCU_DIR", pc.dir + "/hkcu");
        environment.Set("VANTREL_HKLM_DIR", pc.dir + "/hklm");
        std::vector<std::string> args = {QUOLVEX_SHELL_PEER, "--netns", netns, "--log", pc.dir + "/process.log",
                                         "--computer-name", name};
        args.insert(args.end(), extra.begin(), extra.end());
        peers.push_back(std::make_unique<PeerProcess>(args));
        PeerProcess& peer = *peers.back();
        EXPECT_FALSE(peer.WaitFor("started", 30s).empty()) << peer.Transcript();
        return peer;
    }

    // Both shells started and connected to each other.
    std::pair<PeerProcess*, PeerProcess*> StartPair(std::vector<std::string> extraB = {}, const std::string& nameB = "pc-b") {
        PeerProcess& first = Start(a, "pc-a");
        PeerProcess& second = Start(b, nameB, extraB);
        EXPECT_EQ(Ask(first, "wait-connected"), "wait-connected yes") << first.Transcript();
        EXPECT_EQ(Ask(second, "wait-connected"), "wait-connected yes") << second.Transcript();
        return {&first, &second};
    }

    void StopAll() {
        for (auto& peer : peers) {
            peer->Send("quit");
            EXPECT_FALSE(peer->WaitFor("bye", 30s).empty()) << peer->Transcript();
        }
        peers.clear();
    }

    static std::string Ask(PeerProcess& peer, const std::string& command) {
        peer.Send(command);
        return peer.WaitFor(command.substr(0, command.find(' ')), 60s);
    }

    std::string netns, root;
    bool made = false;
    Pc a, b;
    std::vector<std::unique_ptr<PeerProcess>> peers;
};

} // namespace

// The peer's answer decides: 9 only, as four bytes.
TEST_F(ShellTwoPeers, VersionCheckAgainstPeersOfOtherVersions) {
    const struct {
        const char* answer; // nullptr: the shell's own
        const char* expected;
    } cases[] = {{nullptr, "version-check 1"}, {"08000000", "version-check 0"},
                 {"0a000000", "version-check 0"}, {"090000", "version-check 0"}};
    for (const auto& c : cases) {
        std::vector<std::string> extra;
        if (c.answer != nullptr)
            extra = {"--version-answer", c.answer};
        auto [first, second] = StartPair(extra);
        EXPECT_EQ(Ask(*first, "version-check"), c.expected) << (c.answer ? c.answer : "own");
        EXPECT_EQ(Ask(*second, "version-check"), "version-check 1");
        StopAll();
    }
}

// Two "a tool starts" calls at once: one wins, and the peer's page hears it once.
TEST_F(ShellTwoPeers, SimultaneousTransferNoticesHaveOneWinner) {
    auto [first, second] = StartPair();
    const std::string answer = Ask(*first, "transfer-twice");
    EXPECT_TRUE(answer == "transfer-twice 1 0" || answer == "transfer-twice 0 1") << answer;
    EXPECT_EQ(Ask(*first, "transfer 1"), "transfer 1");
    EXPECT_EQ(Ask(*first, "transfer 1"), "transfer 0");
    // Each notice reaches the peer's page once (lines are read as they are waited for).
    for (const char* notice : {"posted 313 to page", "posted 307 to page"}) {
        EXPECT_FALSE(second->WaitFor(notice, 10s).empty()) << second->Transcript();
        EXPECT_TRUE(second->WaitFor(notice, 1s).empty()) << second->Transcript();
    }
    StopAll();
}

// The shell serves TCP (a forged datagram with the smallest id decides it); a plain
// client connects, is killed, and a new one connects: one notice each way. A session
// that ends sends the shell back to discovery, so the second client is announced
// again.
TEST_F(ShellTwoPeers, LostAndRegainedConnectionIsAnnouncedOnce) {
    PeerProcess& shell = Start(a, "pc-a");
    const std::string forge =
        "ip netns exec " + netns +
        " python3 -c \"import socket,struct,time\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "for i in range(20):\n s.sendto(struct.pack('<II',0x00135467,0),('127.0.0.1',6548)); time.sleep(0.1)\"";
    ASSERT_TRUE(Shell(forge));
    auto client = std::make_unique<PeerProcess>(
        std::vector<std::string>{QUOLVEX_TCP_PEER, "--client", "127.0.0.1", "6547", "--netns", netns});
    ASSERT_FALSE(client->WaitFor("status connected", 30s).empty()) << client->Transcript() << shell.Transcript();
    ASSERT_FALSE(shell.WaitFor("posted 301 to main", 30s).empty()) << shell.Transcript();
    client->Kill();
    ASSERT_FALSE(shell.WaitFor("posted 302 to main", 30s).empty()) << shell.Transcript();
    ASSERT_TRUE(Shell(forge));
    client = std::make_unique<PeerProcess>(
        std::vector<std::string>{QUOLVEX_TCP_PEER, "--client", "127.0.0.1", "6547", "--netns", netns});
    ASSERT_FALSE(client->WaitFor("status connected", 30s).empty()) << client->Transcript();
    EXPECT_EQ(Ask(shell, "wait-connected"), "wait-connected yes");
    client->Kill();
    EXPECT_TRUE(shell.WaitFor("posted 302 to main", 5s).empty()) << shell.Transcript();
    const std::string said = shell.Transcript();
    EXPECT_EQ(Count(said, "posted 301 to main"), 1) << said;
    EXPECT_EQ(Count(said, "posted 302 to main"), 1) << said;
    StopAll();
}

// Settings written in one run are there in the next; a peer named like a path is
// refused and leaves no trace in the registry.
TEST_F(ShellTwoPeers, SettingsSurviveARestartAndAHostileNameIsRefused) {
    {
        auto [first, second] = StartPair();
        (void)second;
        EXPECT_EQ(Ask(*first, "sync-add " + a.home + "/Shared " + b.home + "/Shared"), "sync-add ok");
        EXPECT_EQ(Ask(*first, "sync-options 2 5"), "sync-options ok");
        EXPECT_EQ(Ask(*first, "general 0"), "general 0 1 1");
        EXPECT_EQ(Ask(*first, "sync-save"), "sync-save 1");
        StopAll();
    }
    {
        auto [first, second] = StartPair();
        (void)second;
        EXPECT_EQ(Ask(*first, "general"), "general 0 1 1");
        EXPECT_EQ(Ask(*first, "sync-load"), "sync-load 1");
        EXPECT_EQ(Ask(*first, "sync-state"),
                  "sync-state 2 5 Added|" + a.home + "/Shared|" + b.home + "/Shared|1");
        StopAll();
    }
    const std::string hive = a.dir + "/hkcu/registry.db";
    const std::string before = Output("sqlite3 '" + hive + "' 'SELECT count(*) FROM keys'");
    {
        auto [first, second] = StartPair({}, "..\\General Settings/x");
        (void)second;
        EXPECT_EQ(Ask(*first, "sync-options 1 0"), "sync-options ok");
        EXPECT_EQ(Ask(*first, "sync-save"), "sync-save 0");
        EXPECT_EQ(Ask(*first, "sync-load"), "sync-load 0");
        StopAll();
    }
    EXPECT_EQ(Output("sqlite3 '" + hive + "' 'SELECT count(*) FROM keys'"), before);
    EXPECT_EQ(Output("sqlite3 '" + hive + "' \"SELECT name FROM keys WHERE parent IN (SELECT id FROM keys WHERE name = 'Sync Settings')\""),
              "pc-b\n");
}
