// A whole migration between two test peers in two processes over TCP on 127.0.0.1,
// each PC with a home of its own: the new PC (B) scans the old one (A) and copies
// the user's documents and desktop, and a folder the user adds; the copies must then
// be what diff -r and rsync -rcn say are equal. Killing the old PC in the middle of a
// large file ends the run as ConnectionLost, with no partial file on the new PC and a
// transfer log that tells of the loss and of what was still to be copied. Documents
// on a disk of its own (an ext4 image mounted there, or a link to a folder on one)
// migrates like any folder, on either PC; a folder that is the whole drive "/" is
// told as a failure.
#include "PeerProcess.h"
#include "PrivateMounts.h"
#include "SyncPeers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using SyncSystemTest::SyncPeers;
using TransportsSystemTest::PeerProcess;

constexpr const char* kDocuments = "UserProfile DataFolder %CSIDL_MYDOCUMENTS%";

class MigrationTwoPeers : public ::testing::Test {
protected:
    void SetUp() override { ConnectPeers(); }

    // Both PCs started and connected, B the new PC with its transfer log in its folder.
    void ConnectPeers() {
        ASSERT_TRUE(pcs.IsReady());
        std::string failure;
        ASSERT_TRUE(pcs.Connect(a, b, failure)) << failure;
        ASSERT_EQ(SyncPeers::Ask(*b, "migrate-direction 2"), "migrate-direction ok");
        ASSERT_EQ(SyncPeers::Ask(*b, "migrate-log " + pcs.B().dir + "/Transfer.log"), "migrate-log ok");
    }

    // The scan on the new PC; the number of tasks it found.
    int Scan() {
        const std::string line = SyncPeers::Ask(*b, "migrate-scan", std::chrono::seconds(120));
        EXPECT_EQ(SyncPeers::Field(line, "result"), "1") << line << "\n" << b->Transcript();
        const std::string tasks = SyncPeers::Field(line, "tasks");
        return tasks.empty() ? 0 : std::stoi(tasks);
    }
    static std::string Differences(const std::string& from, const std::string& to) {
        return SyncPeers::Output("diff -r -x 'My Music' '" + from + "' '" + to + "' 2>&1; rsync -rcn --exclude='/My Music' "
                                 "--out-format='%n' '" + from + "/' '" + to + "/' 2>&1");
    }

    SyncPeers pcs;
    // Before the peers: they start in its mount namespace, and end before its mounts go.
    ZelvioLibTests::PrivateMounts mounts;
    std::unique_ptr<PeerProcess> a, b;
};

TEST_F(MigrationTwoPeers, TheNewPcEndsWithTheOldPcsFolders) {
    const std::string docs = pcs.A().documents;
    SyncPeers::WriteFile(docs + "/letter.txt", 1200, 1, 1600000000);
    SyncPeers::WriteFile(docs + "/Taxes 2023/receipts/scan 1.pdf", 300000, 2, 1600000100, 500);
    SyncPeers::WriteFile(docs + "/Taxes 2023/empty", 0, 3, 1600000200);
    SyncPeers::WriteFile(docs + "/big.bin", 9u << 20, 4, 1600000300);
    SyncPeers::WriteFile(docs + "/My Music/song.ogg", 1000, 5, 1600000400); // a task of its own
    fs::create_directories(docs + "/empty folder");
    SyncPeers::WriteFile(pcs.A().home + "/Desktop/note.txt", 100, 6, 1600000500);
    SyncPeers::WriteFile(pcs.A().dir + "/projects/plan.txt", 4000, 7, 1600000600);
    // The new PC already holds an older copy of one document: the conflict rule
    // (do nothing) keeps it.
    SyncPeers::WriteFile(pcs.B().documents + "/kept.txt", 10, 8, 1500000000);

    ASSERT_GT(Scan(), 2);
    const std::string tasks = SyncPeers::Ask(*b, "migrate-tasks");
    EXPECT_NE(tasks.find(std::string(" on:") + kDocuments + " |"), std::string::npos) << tasks;
    EXPECT_NE(tasks.find(" off:MyComputer |"), std::string::npos) << tasks;
    ASSERT_EQ(SyncPeers::Ask(*b, "migrate-add " + pcs.A().dir + "/projects " + pcs.B().dir + "/projects"),
              "migrate-add ok");

    const std::string run = SyncPeers::Ask(*b, "migrate-run", std::chrono::seconds(120));
    EXPECT_EQ(SyncPeers::Field(run, "code"), "9") << run << "\n" << b->Transcript();
    EXPECT_EQ(SyncPeers::Field(run, "copied"), "6") << run;
    EXPECT_EQ(SyncPeers::Field(run, "log"), pcs.B().dir + "/Transfer.log");

    fs::remove(pcs.B().documents + "/kept.txt");
    EXPECT_EQ(Differences(docs, pcs.B().documents), "");
    EXPECT_EQ(Differences(pcs.A().home + "/Desktop", pcs.B().home + "/Desktop"), "");
    EXPECT_EQ(Differences(pcs.A().dir + "/projects", pcs.B().dir + "/projects"), "");
    EXPECT_FALSE(fs::exists(pcs.B().documents + "/My Music"));
    EXPECT_TRUE(SyncPeers::TemporaryFiles(pcs.B().dir).empty());
    EXPECT_NE(SyncPeers::ReadText(pcs.B().dir + "/Transfer.log").find("Files Copied:     6 ("), std::string::npos);

    // Nothing is left to do the second time.
    const std::string again = SyncPeers::Ask(*b, "migrate-run", std::chrono::seconds(120));
    EXPECT_EQ(SyncPeers::Field(again, "code"), "9") << again;
    EXPECT_EQ(SyncPeers::Field(again, "copied"), "0") << again;
}

// A symbolic link is never carried and the transfer log names its target, on
// whichever PC the migration runs: the new one, the link lying on the other PC, or the
// old one.
TEST_F(MigrationTwoPeers, ALinkIsLoggedWithItsTargetOnEitherPc) {
    const std::string docs = pcs.A().documents;
    SyncPeers::WriteFile(docs + "/letter.txt", 1200, 1, 1600000000);
    fs::create_symlink("letter.txt", docs + "/shortcut");
    const std::string entry = docs + "/shortcut (not copied: symbolic link to letter.txt)";
    ASSERT_EQ(SyncPeers::Ask(*a, "migrate-direction 1"), "migrate-direction ok");
    ASSERT_EQ(SyncPeers::Ask(*a, "migrate-log " + pcs.A().dir + "/Transfer.log"), "migrate-log ok");
    for (const bool newPcRuns : {true, false}) {
        PeerProcess& runner = newPcRuns ? *b : *a;
        const std::string scan = SyncPeers::Ask(runner, "migrate-scan", std::chrono::seconds(120));
        ASSERT_EQ(SyncPeers::Field(scan, "result"), "1") << scan;
        const std::string run = SyncPeers::Ask(runner, "migrate-run", std::chrono::seconds(120));
        EXPECT_EQ(SyncPeers::Field(run, "code"), "10") << run << "\n" << runner.Transcript();
        EXPECT_EQ(SyncPeers::Field(run, "failures"), "1") << run;
        const std::string log = SyncPeers::ReadText((newPcRuns ? pcs.B().dir : pcs.A().dir) + "/Transfer.log");
        EXPECT_NE(log.find(entry), std::string::npos) << log;
        EXPECT_EQ(SyncPeers::ReadText(pcs.B().documents + "/letter.txt").size(), 1200u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(pcs.B().documents + "/shortcut")));
    }
}

TEST_F(MigrationTwoPeers, KillingTheOldPcMidCopyEndsAsConnectionLost) {
    const std::string docs = pcs.A().documents;
    SyncPeers::WriteFile(docs + "/a small.txt", 1000, 1, 1600000000);
    SyncPeers::WriteFile(docs + "/b large.bin", 200u << 20, 2, 1600000000);
    SyncPeers::WriteFile(docs + "/c later.txt", 1000, 3, 1600000000);
    ASSERT_GT(Scan(), 0);
    b->Send("migrate-run say-at 100");
    ASSERT_FALSE(b->WaitFor("migrate-at 100", std::chrono::seconds(120)).empty()) << b->Transcript();
    a->Kill();
    const std::string run = b->WaitFor("migrate-run ", std::chrono::seconds(120));
    EXPECT_EQ(SyncPeers::Field(run, "code"), "8") << run << "\n" << b->Transcript();
    EXPECT_EQ(SyncPeers::Field(run, "result"), "0") << run;
    // What arrived is whole; the large file never appears under its name, and its
    // staged copy is gone.
    for (const auto& entry : fs::directory_iterator(pcs.B().documents))
        EXPECT_EQ(SyncPeers::Output("cmp '" + entry.path().string() + "' '" + docs + "/" +
                                    entry.path().filename().string() + "' 2>&1"),
                  "")
            << entry.path();
    EXPECT_FALSE(fs::exists(pcs.B().documents + "/b large.bin"));
    EXPECT_TRUE(SyncPeers::TemporaryFiles(pcs.B().documents).empty());
    // The transfer log is saved all the same: the file that arrived, and the lost link
    // with what was still to be copied, as rsync counts what is still missing.
    EXPECT_EQ(SyncPeers::Field(run, "log"), pcs.B().dir + "/Transfer.log") << run;
    EXPECT_EQ(SyncPeers::Field(run, "copied"), "1") << run;
    const std::string left = SyncPeers::FilesStillToCopy(docs, pcs.B().documents);
    EXPECT_FALSE(left.empty());
    const std::string log = SyncPeers::ReadText(pcs.B().dir + "/Transfer.log");
    EXPECT_NE(log.find("\n\nThe connection with the other computer was lost before the transfer ended, with " + left +
                       " still to be copied.\n\nFiles Copied:     1 ("),
              std::string::npos)
        << log;
}

// Documents on a disk of its own: the ext4 image is mounted before the peers start,
// so that both see it.
class MigrationOwnVolume : public MigrationTwoPeers {
protected:
    void SetUp() override {}

    // The documents folder of a PC made the top of a fresh ext4 volume (its image in
    // the PC's folder). Skips the test where volumes cannot be mounted.
    void MountDocuments(const std::string& pcDir, const std::string& documents) {
        using ZelvioLibTests::PrivateMounts;
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        ASSERT_TRUE(mounts.Image(PrivateMounts::Volume::Ext4, pcDir + "/documents.img", documents)) << mounts.Told();
    }

    // The documents folder of a PC made a link to a folder on a fresh ext4 volume
    // mounted elsewhere, the other way to keep a user's folder on a disk of its own.
    void LinkDocuments(const std::string& pcDir, const std::string& documents) {
        fs::create_directories(pcDir + "/disk");
        MountDocuments(pcDir, pcDir + "/disk");
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(pcDir + "/disk/Documents");
        fs::remove_all(documents);
        fs::create_directory_symlink(pcDir + "/disk/Documents", documents);
    }

    // Writes the old PC's documents, runs the migration on the new PC and compares.
    void MigrateDocuments() {
        const std::string docs = pcs.A().documents;
        SyncPeers::WriteFile(docs + "/letter.txt", 1200, 1, 1600000000);
        SyncPeers::WriteFile(docs + "/Taxes 2023/receipts/scan 1.pdf", 300000, 2, 1600000100, 500);
        SyncPeers::WriteFile(docs + "/Taxes 2023/empty", 0, 3, 1600000200);
        SyncPeers::WriteFile(docs + "/big.bin", 3u << 20, 4, 1600000300);
        fs::create_directories(docs + "/empty folder");
        ConnectPeers();
        if (HasFatalFailure())
            return;
        ASSERT_GT(Scan(), 2);
        const std::string run = SyncPeers::Ask(*b, "migrate-run", std::chrono::seconds(120));
        EXPECT_EQ(SyncPeers::Field(run, "code"), "9") << run << "\n" << b->Transcript();
        EXPECT_EQ(SyncPeers::Field(run, "copied"), "4") << run;
        EXPECT_EQ(SyncPeers::Field(run, "failures"), "0") << run;
        // The volume's own lost+found is no user folder: it is neither carried nor
        // compared.
        EXPECT_EQ(SyncPeers::Output("rsync -rcn --itemize-changes --exclude=/lost+found '" + docs + "/' '" +
                                    pcs.B().documents + "/' 2>&1"),
                  "");
        const std::string log = SyncPeers::ReadText(pcs.B().dir + "/Transfer.log");
        EXPECT_NE(log.find("Other Failures:   0\n"), std::string::npos) << log;
    }
};

TEST_F(MigrationOwnVolume, DocumentsOnADiskOfItsOwnOnTheNewPcReceivesTheOldPcsDocuments) {
    MountDocuments(pcs.B().dir, pcs.B().documents);
    if (IsSkipped() || HasFatalFailure())
        return;
    MigrateDocuments();
}

TEST_F(MigrationOwnVolume, DocumentsOnADiskOfItsOwnOnTheOldPcIsCopied) {
    MountDocuments(pcs.A().dir, pcs.A().documents);
    if (IsSkipped() || HasFatalFailure())
        return;
    MigrateDocuments();
    EXPECT_FALSE(fs::exists(pcs.B().documents + "/lost+found"));
}

// Linked on the new PC first, then on both.
TEST_F(MigrationOwnVolume, DocumentsLinkedToADiskOfItsOwnMigratesOnEitherPc) {
    for (const bool onTheNewPc : {true, false}) {
        SCOPED_TRACE(onTheNewPc ? "linked on the new PC" : "linked on both PCs");
        const SyncSystemTest::Pc& pc = onTheNewPc ? pcs.B() : pcs.A();
        LinkDocuments(pc.dir, pc.documents);
        if (IsSkipped() || HasFatalFailure())
            return;
        MigrateDocuments();
        EXPECT_TRUE(fs::is_symlink(pc.documents));
        a.reset();
        b.reset();
        // The next round copies everything again.
        for (const fs::directory_entry& entry : fs::directory_iterator(pcs.B().documents))
            fs::remove_all(entry.path());
    }
}

// The whole drive is never copied as a folder, from the old PC or into the new one,
// and the run says so: a failure in its result and in the transfer log.
TEST_F(MigrationTwoPeers, AFolderThatIsTheWholeDriveIsToldAsAFailure) {
    SyncPeers::WriteFile(pcs.A().dir + "/projects/plan.txt", 4000, 7, 1600000600);
    ASSERT_GT(Scan(), 2);
    ASSERT_EQ(SyncPeers::Ask(*b, "migrate-add / " + pcs.B().dir + "/everything"), "migrate-add ok");
    ASSERT_EQ(SyncPeers::Ask(*b, "migrate-add " + pcs.A().dir + "/projects /"), "migrate-add ok");
    const std::string run = SyncPeers::Ask(*b, "migrate-run", std::chrono::seconds(120));
    EXPECT_EQ(SyncPeers::Field(run, "code"), "10") << run << "\n" << b->Transcript();
    EXPECT_EQ(SyncPeers::Field(run, "copied"), "0") << run;
    const std::string log = SyncPeers::ReadText(pcs.B().dir + "/Transfer.log");
    const std::string why = "(It is the whole drive of that computer, not a folder.)\n";
    EXPECT_NE(log.find("Other Failures:   2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nOther Failures\n" + std::string(53, '_') + "\n\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not copy directory '/' from source computer. " + why), std::string::npos) << log;
    EXPECT_NE(log.find("Could not copy into directory '/' on destination computer. " + why), std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(pcs.B().dir + "/everything"));
    EXPECT_FALSE(fs::exists("/plan.txt"));
}

} // namespace
