#pragma once
// Two PCs for the sync engine's system tests: two copies of the test peer with
// --sync, each with a home, XDG folders and registry folders of its own, whose
// documents folder (the default "My Documents" item) is what they synchronise. The
// homes lie in the build tree, not below /tmp, which the sync-folder check refuses;
// where it may (as root), the test keeps them in memory there.
//
// Also: a generated pair of document trees with changes and conflicts on both sides,
// and the outside oracle that says how they must end: rsync -rtu both ways on copies,
// compared through the synchroniser tests' manifest script.
#include "PeerProcess.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SyncSystemTest {

using TransportsSystemTest::PeerProcess;

// One PC's folders.
struct Pc {
    std::string dir;       // everything of this PC
    std::string home;      // $HOME
    std::string documents; // its documents folder
    std::string log;       // its process log
};

// What the generated trees hold.
struct TreeShape {
    unsigned seed = 1;
    int smallFiles = 2000;         // files below 16 KiB, in nested folders, counted over both sides
    int bigFiles = 2;              // one new here, one changed there later
    std::uint64_t bigSize = 200ull << 20;
};

class SyncPeers {
public:
    // A fresh folder in the build tree with the folders of two PCs, "a" and "b".
    SyncPeers();
    // Removes everything.
    ~SyncPeers();
    SyncPeers(const SyncPeers&) = delete;
    SyncPeers& operator=(const SyncPeers&) = delete;

    bool IsReady() const { return !root_.empty(); }
    const Pc& A() const { return a_; }
    const Pc& B() const { return b_; }
    const std::string& Root() const { return root_; }

    // The peer program for a PC, with its environment: B listens (port 0: any) and
    // A connects to host. netns, when given, is the namespace the peer lives in.
    std::unique_ptr<PeerProcess> StartServer(const Pc& pc, const std::string& netns = "");
    std::unique_ptr<PeerProcess> StartClient(const Pc& pc, const std::string& host, const std::string& port,
                                             const std::string& netns = "");

    // Both peers started and connected (B serving, A connecting to `host` of B); the
    // documents item switched on at A, the log going to A's folder. False with a
    // message in `failure` when they did not get there.
    bool Connect(std::unique_ptr<PeerProcess>& a, std::unique_ptr<PeerProcess>& b, std::string& failure,
                 const std::string& host = "127.0.0.1", const std::string& netnsA = "",
                 const std::string& netnsB = "");

    // Builds the two document trees.
    void Generate(const TreeShape& shape);
    // Copies both document trees and runs the oracle on the copies: rsync -rtu from A's
    // to B's, then from B's back.
    void RunOracle();
    // Manifest lines (path, type, size, sha256, time) of a tree, from the synchroniser
    // tests' script.
    static std::vector<std::string> Manifest(const std::string& folder);
    std::string OracleA() const { return root_ + "/oracle-a"; }
    std::string OracleB() const { return root_ + "/oracle-b"; }
    // Paths below a folder whose name marks a temporary copy (".quolvex-").
    static std::vector<std::string> TemporaryFiles(const std::string& folder);
    // The files a copy from one folder to another (and back, bothWays) still has to
    // bring, a newer version over an older one, as the logs count them ("1 file (10
    // bytes)", "3 files (2.00 MiB)"), from the outside oracle: the count and the bytes
    // of a dry run of rsync -rtu each way, temporary copies left out. Empty when rsync
    // says nothing.
    static std::string FilesStillToCopy(const std::string& from, const std::string& to, bool bothWays = false);

    // Writes size bytes of seeded random data with the given last-write time.
    static void WriteFile(const std::string& path, std::uint64_t size, std::uint64_t seed, long long seconds,
                          long nanoseconds = 0);
    static std::string Output(const std::string& command);
    static std::string ReadText(const std::string& path);

    // Words of an answer line after its name: "code 9" -> Field(line, "code") == "9".
    static std::string Field(const std::string& line, const std::string& name);
    // Sends a command and waits for the line that answers it.
    static std::string Ask(PeerProcess& peer, const std::string& command,
                           std::chrono::milliseconds deadline = std::chrono::seconds(60));

private:
    Pc MakePc(const std::string& name);
    std::unique_ptr<PeerProcess> Start(const Pc& pc, std::vector<std::string> args, const std::string& netns);

    std::string root_;
    bool memory_ = false;
    Pc a_, b_;
};

// The main road, checked: A (connected, its documents item on) synchronises with the
// newest version winning each conflict; both trees must then be what the oracle made
// of its copies, with no temporary file left and the one older big file in A's
// trash; a second run finds nothing to do.
void SynchroniseTwiceAndCompare(SyncPeers& pcs, PeerProcess& a);

} // namespace SyncSystemTest
