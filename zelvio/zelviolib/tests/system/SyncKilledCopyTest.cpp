// A copy cut off by a process killed halfway through (SIGKILL, so the killed process
// cleans nothing up). A killed receiver leaves its partial file under a temporary
// name; a surviving receiver drops its own. The next start of the killed PC's program
// removes it, and the next run copies the real file whole and never carries the
// partial file over to the other PC.
#include "SyncPeers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

using namespace SyncSystemTest;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kLargeFile = 200ull << 20;
constexpr const char* kName = "/report.bin";

// Which side receives the large file, and which process is killed halfway: A is the PC
// that runs the synchronisation, B the one that serves its files to it.
struct KilledCopy {
    const char* name;
    bool receiverIsA;
    bool receiverKilled;
};

std::ostream& operator<<(std::ostream& out, const KilledCopy& c) { return out << c.name; }

class SyncKilledCopy : public ::testing::TestWithParam<KilledCopy> {
protected:
    void SetUp() override { ASSERT_TRUE(pcs.IsReady()); }

    const Pc& Sender() const { return GetParam().receiverIsA ? pcs.B() : pcs.A(); }
    const Pc& Receiver() const { return GetParam().receiverIsA ? pcs.A() : pcs.B(); }

    static std::string Sha256(const std::string& path) {
        const std::string line = SyncPeers::Output("sha256sum '" + path + "'");
        return line.substr(0, line.find(' '));
    }
    static unsigned Mode(const std::string& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_mode & 07777;
    }

    // Connects the two PCs and, halfway through the copy of the run A starts, kills one
    // of the two processes; the survivor ends in order (its exit, or when it noticed
    // the cut first, the end of the connection, removes the partial copy it held).
    void KillHalfway() {
        std::string failure;
        ASSERT_TRUE(pcs.Connect(a, b, failure)) << failure;
        a->Send("sync-run say-at 500");
        ASSERT_FALSE(a->WaitFor("sync-at 500").empty()) << a->Transcript();
        const bool killedIsA = GetParam().receiverIsA == GetParam().receiverKilled;
        std::unique_ptr<PeerProcess>& killed = killedIsA ? a : b;
        std::unique_ptr<PeerProcess>& survivor = killedIsA ? b : a;
        killed->Kill();
        if (!killedIsA) {
            const std::string cut = a->WaitFor("sync-run ");
            EXPECT_EQ(SyncPeers::Field(cut, "code"), "8") << cut << "\n" << a->Transcript();
        }
        survivor->Send("quit");
        EXPECT_FALSE(survivor->WaitFor("bye", PeerProcess::Patient(std::chrono::seconds(20))).empty())
            << survivor->Transcript();
        a.reset();
        b.reset();
    }

    SyncPeers pcs;
    std::unique_ptr<PeerProcess> a, b;
};

TEST_P(SyncKilledCopy, ThePartialFileNeverCrosses) {
    SyncPeers::WriteFile(Sender().documents + kName, kLargeFile, 7, 1600000000);
    const std::string source = Sha256(Sender().documents + kName);
    // Halfway through the copy, one of the two processes dies.
    ASSERT_NO_FATAL_FAILURE(KillHalfway());
    // (Else the test would not show what it is for.)
    EXPECT_EQ(SyncPeers::TemporaryFiles(Receiver().documents).size(), GetParam().receiverKilled ? 1u : 0u);
    EXPECT_FALSE(fs::exists(Receiver().documents + kName));
    EXPECT_TRUE(SyncPeers::TemporaryFiles(Sender().documents).empty());

    // Today's second run, with fresh processes: the killed one's partial file is gone
    // as soon as its PC's program starts again, the real file crosses whole, the
    // partial one not at all.
    std::string failure;
    ASSERT_TRUE(pcs.Connect(a, b, failure)) << failure;
    EXPECT_TRUE(SyncPeers::TemporaryFiles(Receiver().documents).empty());
    if (GetParam().receiverKilled) {
        const std::string log = SyncPeers::ReadText(Receiver().log);
        EXPECT_NE(log.find("Removed the temporary file " + Receiver().documents + "/.quolvex-"), std::string::npos)
            << log;
    }
    const std::string line = SyncPeers::Ask(*a, "sync-run", std::chrono::seconds(120));
    EXPECT_EQ(SyncPeers::Field(line, "code"), "9") << line << "\n" << a->Transcript();
    EXPECT_EQ(SyncPeers::Field(line, GetParam().receiverIsA ? "received" : "sent"), "1") << line;
    EXPECT_EQ(SyncPeers::Field(line, GetParam().receiverIsA ? "sent" : "received"), "0") << line;
    EXPECT_EQ(Sha256(Receiver().documents + kName), source);
    EXPECT_TRUE(SyncPeers::TemporaryFiles(Sender().documents).empty());
    const std::string log = SyncPeers::ReadText(pcs.A().dir + "/sync.log");
    EXPECT_EQ(log.find(".quolvex-"), std::string::npos) << log;

    // And the run after finds nothing to do.
    const std::string again = SyncPeers::Ask(*a, "sync-run", std::chrono::seconds(120));
    EXPECT_EQ(SyncPeers::Field(again, "code"), "9") << again;
    EXPECT_EQ(SyncPeers::Field(again, "sent"), "0") << again;
    EXPECT_EQ(SyncPeers::Field(again, "received"), "0") << again;
    EXPECT_TRUE(SyncPeers::TemporaryFiles(Sender().documents).empty());
}

// The folders the run makes on the receiving PC while the large file goes into them:
// whichever process is killed, each is left open to the other users as its source is
// (the owner's bits added to fill it); the run that then finishes the work gives each
// the source's bits, as a run never cut does.
TEST_P(SyncKilledCopy, FoldersOfARunCutShortAreOpenAsTheirSourcesAndTakeTheirBitsOnceFinished) {
    const std::pair<std::string, unsigned> folders[] = {
        {"/public", 0755}, {"/public/group", 0750}, {"/public/group/read-only", 0555}};
    const std::string file = folders[2].first + kName;
    SyncPeers::WriteFile(Sender().documents + file, kLargeFile, 7, 1600000000);
    for (const auto& [folder, mode] : folders)
        ASSERT_EQ(::chmod((Sender().documents + folder).c_str(), mode), 0);
    ASSERT_NO_FATAL_FAILURE(KillHalfway());
    ASSERT_FALSE(fs::exists(Receiver().documents + file));
    for (const auto& [folder, mode] : folders)
        EXPECT_EQ(Mode(Receiver().documents + folder), mode | S_IRWXU) << folder;

    std::string failure;
    ASSERT_TRUE(pcs.Connect(a, b, failure)) << failure;
    const std::string line = SyncPeers::Ask(*a, "sync-run", std::chrono::seconds(120));
    EXPECT_EQ(SyncPeers::Field(line, "code"), "9") << line << "\n" << a->Transcript();
    EXPECT_EQ(Sha256(Receiver().documents + file), Sha256(Sender().documents + file));
    for (const auto& [folder, mode] : folders)
        EXPECT_EQ(Mode(Receiver().documents + folder), mode) << folder;
    // Removable by a user who is not root.
    SyncPeers::Output("chmod -R u+w '" + pcs.Root() + "'");
}

// The user renames the receiving folder while the large file is copied into it: the
// copy cannot be put in place, and its temporary file goes from where it lies now.
TEST_P(SyncKilledCopy, AFolderRenamedWhileItIsFilledKeepsNoPartialFile) {
    if (!GetParam().receiverKilled)
        GTEST_SKIP() << "one run per receiving side";
    SyncPeers::WriteFile(Sender().documents + kName, kLargeFile, 7, 1600000000);
    std::string failure;
    ASSERT_TRUE(pcs.Connect(a, b, failure)) << failure;
    a->Send("sync-run say-at 500");
    ASSERT_FALSE(a->WaitFor("sync-at 500").empty()) << a->Transcript();
    const std::string renamed = Receiver().documents + "-renamed";
    ASSERT_EQ(::rename(Receiver().documents.c_str(), renamed.c_str()), 0);
    const std::string line = a->WaitFor("sync-run ", std::chrono::seconds(120));
    EXPECT_EQ(SyncPeers::Field(line, "code"), "10") << line << "\n" << a->Transcript();
    EXPECT_TRUE(SyncPeers::TemporaryFiles(renamed).empty());
    EXPECT_FALSE(fs::exists(renamed + kName));
    EXPECT_TRUE(SyncPeers::TemporaryFiles(Sender().documents).empty());
}

INSTANTIATE_TEST_SUITE_P(EachSideAndProcess, SyncKilledCopy,
                         ::testing::Values(KilledCopy{"ThisPcReceivingKilled", true, true},
                                           KilledCopy{"ThisPcReceivingThePeerKilled", true, false},
                                           KilledCopy{"ThePeerReceivingKilled", false, true},
                                           KilledCopy{"ThePeerReceivingThisPcKilled", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
