// Two PCs as two processes over TCP on 127.0.0.1, each running the sync engine as the
// application does: they synchronise their documents folders both ways and end as
// rsync says they must; and each way a run can end shows in its result code.
#include "SyncPeers.h"

#include "platform/Util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace SyncSystemTest;

namespace {

namespace fs = std::filesystem;

class SyncEngineTwoPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pcs.IsReady());
    }
    void Connect() {
        std::string failure;
        ASSERT_TRUE(pcs.Connect(a, b, failure)) << failure;
    }
    std::string Run(const std::string& command = "sync-run") { return SyncPeers::Ask(*a, command); }

    SyncPeers pcs;
    std::unique_ptr<PeerProcess> a, b;
};

TEST_F(SyncEngineTwoPeers, TwoPCsEndAsRsyncSays) {
    pcs.Generate(TreeShape{});
    pcs.RunOracle();
    Connect();
    SynchroniseTwiceAndCompare(pcs, *a);
}

// A symbolic link is never carried; the log of the PC that runs the synchronisation
// names its target also when the link lies on the other PC, whichever of the two runs.
TEST_F(SyncEngineTwoPeers, ALinkOnTheOtherPcIsLoggedWithItsTarget) {
    SyncPeers::WriteFile(pcs.A().documents + "/notes.txt", 10, 1, 1600000000);
    fs::create_directories(pcs.B().documents + "/inner");
    fs::create_symlink("notes.txt", pcs.A().documents + "/a-link");
    fs::create_symlink("/nowhere/at all", pcs.B().documents + "/inner/b-link");
    Connect();
    ASSERT_EQ(SyncPeers::Ask(*b, "sync-enable 0 1"), "sync-enable ok");
    ASSERT_EQ(SyncPeers::Ask(*b, "sync-log " + pcs.B().dir + "/sync.log"), "sync-log ok");
    const std::string aLink = "/a-link (not copied: symbolic link to notes.txt)";
    const std::string bLink = "/inner/b-link (not copied: symbolic link to /nowhere/at all)";
    for (const bool aRuns : {true, false}) {
        PeerProcess& runner = aRuns ? *a : *b;
        const Pc& here = aRuns ? pcs.A() : pcs.B();
        const Pc& there = aRuns ? pcs.B() : pcs.A();
        const std::string line = SyncPeers::Ask(runner, "sync-run");
        EXPECT_EQ(SyncPeers::Field(line, "code"), "10") << line;
        EXPECT_EQ(SyncPeers::Field(line, "send-failures"), "1") << line;
        EXPECT_EQ(SyncPeers::Field(line, "receive-failures"), "1") << line;
        const std::string log = SyncPeers::ReadText(here.dir + "/sync.log");
        const std::string hereLink = aRuns ? aLink : bLink;
        const std::string thereLink = aRuns ? bLink : aLink;
        const std::string linkName = aRuns ? "/inner/b-link" : "/a-link";
        EXPECT_NE(log.find(here.documents + linkName + "\n  from " + there.documents + thereLink + "\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(here.documents + hereLink + "\n  to "), std::string::npos) << log;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(pcs.A().documents + "/inner/b-link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(pcs.B().documents + "/a-link")));
    EXPECT_EQ(SyncPeers::ReadText(pcs.B().documents + "/notes.txt").size(), 10u);
}

TEST_F(SyncEngineTwoPeers, WithoutAPeerThereIsNoChannel) {
    b = pcs.StartServer(pcs.B());
    ASSERT_FALSE(b->WaitFor("listening ").empty()) << b->Transcript();
    ASSERT_EQ(SyncPeers::Ask(*b, "sync-enable 0 1"), "sync-enable ok");
    const std::string line = SyncPeers::Ask(*b, "sync-run");
    EXPECT_EQ(SyncPeers::Field(line, "code"), "3") << line;
    EXPECT_EQ(SyncPeers::Field(line, "result"), "0");
    EXPECT_EQ(SyncPeers::Field(line, "log"), "-");
}

TEST_F(SyncEngineTwoPeers, AllItemsOffGiveAnEmptyLog) {
    pcs.Generate(TreeShape{1, 40, 0});
    Connect();
    ASSERT_EQ(SyncPeers::Ask(*a, "sync-enable all 0"), "sync-enable ok");
    const std::string line = Run();
    EXPECT_EQ(SyncPeers::Field(line, "code"), "9") << line;
    EXPECT_EQ(SyncPeers::Field(line, "sent"), "0");
    EXPECT_EQ(SyncPeers::Field(line, "received"), "0");
    const std::string log = SyncPeers::ReadText(pcs.A().dir + "/sync.log");
    EXPECT_EQ(log.rfind("Synchronization Log\n", 0), 0u) << log;
    EXPECT_EQ(log.find("Files Sent\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Files Received\n"), std::string::npos) << log;
}

TEST_F(SyncEngineTwoPeers, ACancelledRunLeavesNoPartialFiles) {
    pcs.Generate(TreeShape{2, 20, 2, 64ull << 20});
    Connect();
    const std::string line = Run("sync-run cancel-at 300");
    EXPECT_EQ(SyncPeers::Field(line, "code"), "7") << line;
    EXPECT_EQ(SyncPeers::Field(line, "result"), "0");
    // (A discarded temporary file goes to the trash, emptied.)
    EXPECT_TRUE(SyncPeers::TemporaryFiles(pcs.A().documents).empty());
    EXPECT_TRUE(SyncPeers::TemporaryFiles(pcs.B().documents).empty());
    // A big file is where it came from, and on the other side whole or not at all.
    const std::string sent = pcs.B().documents + "/folder 1/big here.bin";
    if (fs::exists(sent)) {
        EXPECT_EQ(fs::file_size(sent), 64ull << 20);
    }
    const auto size = fs::file_size(pcs.A().documents + "/folder 2/sub1/big changed.bin");
    EXPECT_TRUE(size == 64ull << 20 || size == (64ull << 20) - 4096) << size;
    EXPECT_EQ(fs::file_size(pcs.B().documents + "/folder 2/sub1/big changed.bin"), (64ull << 20) - 4096);
}

TEST_F(SyncEngineTwoPeers, AKilledPeerEndsTheRunWithItsLogSaved) {
    pcs.Generate(TreeShape{3, 20, 2, 64ull << 20});
    Connect();
    a->Send("sync-run say-at 300");
    ASSERT_FALSE(a->WaitFor("sync-at 300").empty()) << a->Transcript();
    b->Kill();
    const std::string line = a->WaitFor("sync-run ");
    EXPECT_EQ(SyncPeers::Field(line, "code"), "8") << line << "\n" << a->Transcript();
    EXPECT_EQ(SyncPeers::Field(line, "log"), pcs.A().dir + "/sync.log");
    EXPECT_EQ(SyncPeers::ReadText(pcs.A().dir + "/sync.log").rfind("Synchronization Log\n", 0), 0u);
    EXPECT_TRUE(SyncPeers::TemporaryFiles(pcs.A().documents).empty());
    // The version changed there was taken whole or not at all.
    const auto size = fs::file_size(pcs.A().documents + "/folder 2/sub1/big changed.bin");
    EXPECT_TRUE(size == 64ull << 20 || size == (64ull << 20) - 4096) << size;
}

// The other PC's program killed while a large file is on its way: the run ends as
// ConnectionLost and its log, beside the files that did arrive, says that the link was
// lost and how much was still to be copied, as rsync counts what is still missing.
TEST_F(SyncEngineTwoPeers, ALostLinkIsNamedInTheLogWithTheFilesNotCopied) {
    const std::string docs = pcs.A().documents;
    for (int i = 0; i < 10; ++i) {
        SyncPeers::WriteFile(docs + "/a first/f" + std::to_string(i), 1000 + i, i, 1600000000);
        SyncPeers::WriteFile(docs + "/z after/inner/f" + std::to_string(i), 2000 + i, 20 + i, 1600000000);
    }
    SyncPeers::WriteFile(docs + "/m big.bin", 256ull << 20, 99, 1600000000);
    Connect();
    a->Send("sync-run say-at 50");
    ASSERT_FALSE(a->WaitFor("sync-at 50").empty()) << a->Transcript();
    b->Kill();
    const std::string line = a->WaitFor("sync-run ");
    EXPECT_EQ(SyncPeers::Field(line, "code"), "8") << line << "\n" << a->Transcript();
    // The ten the peer took before it went are failures: no flush of the killed peer
    // confirmed them, and its next start takes them back.
    EXPECT_EQ(SyncPeers::Field(line, "sent"), "0") << line;
    EXPECT_EQ(SyncPeers::Field(line, "send-failures"), "10") << line;
    const std::string left = SyncPeers::FilesStillToCopy(docs, pcs.B().documents);
    EXPECT_EQ(left, "11 files (" + std::string(Platform::CUtil::FormatByteSize((256ull << 20) + 20045).ToUtf8()) + ")");
    const std::string log = SyncPeers::ReadText(pcs.A().dir + "/sync.log");
    // The header's lines stay as they are, with the loss told below the completion time.
    const std::string paragraph = "\nThe connection with the other computer was lost before the synchronization "
                                  "ended, with " + left + " still to be copied. The files it had not reached were "
                                  "left as they were.\n\nFiles Sent:      \t0\n";
    EXPECT_NE(log.find("\nCompleted:\t"), std::string::npos) << log;
    EXPECT_NE(log.find(paragraph), std::string::npos) << log;
}

// The same with versions to replace each way, the newer winning: the count the log
// gives is every file the run had still to bring, new or over an older version, in
// both directions, as rsync -u counts them once the other PC's program is gone. It is
// killed while the large replacement is on its way, when the run has settled (copied,
// or told failed) everything before it and reached nothing after it.
TEST_F(SyncEngineTwoPeers, ALostLinkCountsTheReplacementsStillToBeCopied) {
    const std::string docsA = pcs.A().documents;
    const std::string docsB = pcs.B().documents;
    constexpr long long kOld = 1500000000;
    constexpr long long kNew = 1600000000;
    std::uint64_t seed = 0;
    for (const std::string folder : {"/a first/", "/z after/"}) {
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            SyncPeers::WriteFile(docsA + folder + "new here " + n, 1000 + i, ++seed, kNew);
            SyncPeers::WriteFile(docsB + folder + "new there " + n, 1100 + i, ++seed, kNew);
            SyncPeers::WriteFile(docsA + folder + "newer here " + n, 1200 + i, ++seed, kNew);
            SyncPeers::WriteFile(docsB + folder + "newer here " + n, 300 + i, ++seed, kOld);
            SyncPeers::WriteFile(docsB + folder + "newer there " + n, 1300 + i, ++seed, kNew);
            SyncPeers::WriteFile(docsA + folder + "newer there " + n, 400 + i, ++seed, kOld);
            SyncPeers::WriteFile(docsA + folder + "only here/" + n, 500 + i, ++seed, kNew);
        }
    }
    SyncPeers::WriteFile(docsA + "/m big.bin", 256ull << 20, ++seed, kNew);
    SyncPeers::WriteFile(docsB + "/m big.bin", 1000, ++seed, kOld);
    Connect();
    ASSERT_EQ(SyncPeers::Ask(*a, "sync-rule 5"), "sync-rule ok");
    a->Send("sync-run say-at 50");
    ASSERT_FALSE(a->WaitFor("sync-at 50").empty()) << a->Transcript();
    b->Kill();
    const std::string line = a->WaitFor("sync-run ");
    ASSERT_EQ(SyncPeers::Field(line, "code"), "8") << line << "\n" << a->Transcript();
    const std::string left = SyncPeers::FilesStillToCopy(docsA, docsB, true);
    ASSERT_FALSE(left.empty());
    const std::string log = SyncPeers::ReadText(pcs.A().dir + "/sync.log");
    EXPECT_NE(log.find("lost before the synchronization ended, with " + left + " still to be copied."),
              std::string::npos)
        << log;
}

// The other PC's program killed as the run ends, about when its closing flush is asked:
// whichever comes first, every copy the run told sent is there once that PC's program
// started again (which takes back what no flush confirmed), as rsync finds.
TEST_F(SyncEngineTwoPeers, APeerKilledAsTheRunEndsKeepsEveryCopyToldSent) {
    const std::string docs = pcs.A().documents;
    constexpr int kFiles = 100;
    for (int i = 0; i < kFiles; ++i)
        SyncPeers::WriteFile(docs + "/d/f" + std::to_string(i), 1000 + i, i, 1600000000);
    Connect();
    a->Send("sync-run say-at 1000");
    ASSERT_FALSE(a->WaitFor("sync-at 1000").empty()) << a->Transcript();
    b->Kill();
    const std::string line = a->WaitFor("sync-run ");
    const std::string code = SyncPeers::Field(line, "code");
    EXPECT_TRUE(code == "8" || code == "9") << line << "\n" << a->Transcript();
    const int sent = std::atoi(SyncPeers::Field(line, "sent").c_str());
    a.reset();
    b.reset();
    Connect();
    const std::string left = SyncPeers::FilesStillToCopy(docs, pcs.B().documents);
    EXPECT_LE(left.empty() ? 0 : std::atoi(left.c_str()), kFiles - sent) << line << "\nstill to copy: " << left;
}

TEST_F(SyncEngineTwoPeers, TheConnectionTestPassesUntilCancelled) {
    Connect();
    const std::string line = Run("sync-test cancel-at 5");
    EXPECT_EQ(SyncPeers::Field(line, "code"), "7") << line;
    EXPECT_EQ(SyncPeers::Field(line, "result"), "1");
    const std::string log = SyncPeers::ReadText(pcs.A().log);
    EXPECT_NE(log.find("PerformConnectionTest - starting"), std::string::npos) << log;
    EXPECT_NE(log.find("PerformConnectionTest - canceled"), std::string::npos) << log;
    EXPECT_EQ(log.find("PerformConnectionTest("), std::string::npos) << "no test failed: " << log;
    // A synchronisation after it is a synchronisation.
    EXPECT_EQ(SyncPeers::Field(Run(), "code"), "9");
}

TEST_F(SyncEngineTwoPeers, TheConnectionTestFailsWhenThePeerGoes) {
    Connect();
    EXPECT_EQ(SyncPeers::Field(Run(), "code"), "9");
    // After a synchronisation, the test is still the test.
    a->Send("sync-test say-at 3");
    ASSERT_FALSE(a->WaitFor("sync-at 3").empty()) << a->Transcript();
    b->Kill();
    const std::string line = a->WaitFor("sync-test ");
    EXPECT_EQ(SyncPeers::Field(line, "code"), "8") << line;
    EXPECT_EQ(SyncPeers::Field(line, "result"), "1");
    const std::string log = SyncPeers::ReadText(pcs.A().log);
    const std::size_t failed = log.find(") - test RPC failed");
    ASSERT_NE(failed, std::string::npos) << log;
    const std::size_t number = log.rfind("PerformConnectionTest(", failed);
    ASSERT_NE(number, std::string::npos);
    EXPECT_GE(std::stoi(log.substr(number + 22)), 4) << "tests 1 to 3 passed";
    EXPECT_NE(log.find("PerformConnectionTest - finished", failed), std::string::npos);
}

} // namespace
