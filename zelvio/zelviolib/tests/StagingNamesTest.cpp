// The program's own temporary entries (copies being written, replaced files set aside,
// folders being staged, files being moved) are known by one predicate and never
// travel: not in a synchronisation, not in its sizes, not in a listing sent to the
// peer; old ones are cleared away at the start of a run.
#include "FaultInjectingFileSystem.h"
#include "RemoteFixture.h"
#include "SyncFixture.h"

#include "zelviolib/sync/CAdvancedFolderSynchronizer.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/model/CFileTime.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/local/records/CRemovalPolicy.h"

#include <gtest/gtest.h>

#include <ctime>

namespace ZelvioLibTests {
namespace {

using NameList = std::vector<std::string>;

// Marked: a copy this process writes, which carries the process's mark; the clean-up
// after a crash and a deletion for good are for those only (CRemovalPolicy).
TEST(StagingNames, OnlyTheNamesTheProgramMakesAreItsOwn) {
    // The template ends in six X's to be filled in, so the test fills them itself. The mixed-case
    // suffix is deliberate: move names accept capitals, while the hexadecimal names below are
    // refused when written in upper case. Should the template lose its X's, find gives npos and
    // replace throws, so the test fails here.
    std::string move = CStagingNames::MoveTemplate();
    move.replace(move.find("XXXXXX"), 6, "a1B2c3");
    const std::string& mark = CStagingNames::ProcessMark();
    // Each row gives a name and two answers: whether it has the form of a temporary entry, and
    // whether it also carries this process's mark. Every marked row is a staging row too, but not
    // the reverse. The refused rows are near misses, such as 15 digits instead of 16, a trailing
    // slash, or a move suffix of three or seven characters instead of six.
    const struct {
        std::string name;
        bool staging;
        bool marked;
    } cases[] = {
        {CStagingNames::MakeName(CStagingNames::Kind::Part).ToUtf8(), true, true},
        {CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8(), true, false},
        {move, true, true},
        {".quolvex-move-a1B2c3", true, false},
        {".quolvex-0123456789abcdef.part", true, false}, // unmarked: a user's, or an older version's
        {".quolvex-" + mark + "-0123456789abcdef.old", false, false},
        {".quolvex-" + mark + "-0123456789abcdef.part/", false, false},
        {".quolvex-" + mark + "0123456789abcdef.part", false, false},
        {".quolvex-0123456789ABCDEF.part", false, false}, // the program writes lower case
        {".quolvex-0123456789abcde.part", false, false},
        {".quolvex-0123456789abcdef.txt", false, false},
        {".quolvex-0123456789abcdef.part.txt", false, false},
        {".quolvex-notes.part", false, false},
        {"quolvex-0123456789abcdef.part", false, false},
        {".quolvex-move-abc", false, false},
        {".quolvex-move-a1B2c3x", false, false},
        {"report.pdf", false, false},
        {"", false, false},
    };
    // The predicate has an overload for UTF-8 and one for the program's own string type, and both
    // must agree on every row. MarkOf has to give back the exact mark, not just any hexadecimal
    // run, and the removal policy must follow the mark rather than the staging form.
    for (const auto& c : cases) {
        EXPECT_EQ(CStagingNames::IsStagingName(std::string_view(c.name)), c.staging) << c.name;
        EXPECT_EQ(CStagingNames::IsStagingName(Base::String::FromUtf8(c.name).View()), c.staging) << c.name;
        EXPECT_EQ(CStagingNames::MarkOf(c.name), c.marked ? mark : std::string()) << c.name;
        EXPECT_EQ(CRemovalPolicy::IsProgramCopy(c.name), c.marked) << c.name;
    }
    // The table relies on this shape: a mark is as long as the 16 digits after it, so the row that
    // joins the two without a dash holds 32 digits and must not pass for either form.
    EXPECT_EQ(mark.size(), 16u);
    EXPECT_EQ(mark.find_first_not_of("0123456789abcdef"), std::string::npos) << mark;
}

// Reports the temporary entries it lists as two days old.
class AgingFileSystem : public FaultInjectingFileSystem {
public:
    using FaultInjectingFileSystem::FaultInjectingFileSystem;
    // The base class lists first, so its injected faults still apply, and ageing touches only what
    // it returned.
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t* path) override {
        return Age(FaultInjectingFileSystem::GetFiles(path));
    }
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* path) override {
        return Age(FaultInjectingFileSystem::GetSubFolders(path));
    }

private:
    // Builds a new list instead of changing the entries it was given. Ordinary entries are passed
    // on as the same objects with their real times; temporary ones are replaced by copies that
    // differ in their three times alone.
    static Base::SmartPtr<FileInfoList> Age(Base::SmartPtr<FileInfoList> list) {
        // A null list stays null, so a caller can still tell it from an empty folder.
        if (list.IsNull())
            return list;
        // 48 × 3600 is 172,800 seconds; the ull suffix keeps the multiplication by the ticks in 64
        // bits.
        const FILETIME old = CFileTime::FromTicks(CFileTime::Now() - 48ull * 3600 * CFileTime::kTicksPerSecond);
        auto aged = Base::MakeSmart<FileInfoList>();
        for (const Base::SmartPtr<CFileInfo>& info : *list)
            aged->Add(!CStagingNames::IsStagingName(info->get_Name().View())
                          ? info
                          : Base::MakeSmart<CFileInfo>(info->get_Name(), info->get_Size(), old, old, old,
                                                       info->get_Attributes()));
        return aged;
    }
};

class StagingInSync : public SyncFixture {
protected:
    // Adds up both directions of the latest run's log, so lastSync must hold a synchronizer that
    // has run.
    int Failures() {
        auto log = lastSync->get_SyncLog();
        return log->get_SendFailures()->get_Count() + log->get_ReceiveFailures()->get_Count();
    }
};

// Plants temporary files in the left root and in a subfolder, and a staged folder on the right,
// then checks the estimate, both trees and the log of sent paths. The right side matters as well,
// since a two-way run would otherwise bring its folder to the left.
TEST_F(StagingInSync, TemporaryEntriesNeverCrossAndAreNotCounted) {
    // The present time makes the planted files young to a clean-up that goes by age.
    const long long now = ::time(nullptr);
    MakeFile(left + "/a.txt", "aaaa");
    MakeFile(left + "/.quolvex-00000000000000aa.part", std::string(1000, 'p'), now);
    MakeFile(left + "/new/b.txt", "bb");
    MakeFile(left + "/new/.quolvex-00000000000000bb.old", std::string(1000, 'o'), now);
    MakeFile(left + "/new/.quolvex-move-Ab12Cd", std::string(1000, 'm'), now);
    MakeFile(right + "/.quolvex-00000000000000cc.part/inside", std::string(1000, 'f'), now);

    // The estimate counts only what will be copied.
    auto estimate = Base::MakeSmart<CAdvancedFolderSynchronizer>();
    estimate->AddFolderPair(Base::MakeSmart<CFolderPair>(
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(left), leftFileSystem.get()),
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(right), rightFileSystem.get())));
    // A countdown this large is not meant to run out, so the estimate is not cancelled midway.
    CancelCountdown never(1 << 30);
    std::uint64_t bytes = 0;
    ASSERT_EQ(estimate->PerformEstimation(bytes, Base::MakeSmart<CDiskSpaceEstimator>(), &never,
                                          leftFileSystem.get(), rightFileSystem.get()),
              1);
    // Four bytes of a.txt and two of b.txt. Each temporary file holds 1000 bytes, so counting even
    // one would show plainly.
    EXPECT_EQ(bytes, 6u);

    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::MakeCopies), SyncResult::Success);
    EXPECT_EQ(Entries(right), (NameList {".quolvex-00000000000000cc.part", "a.txt", "new"}));
    EXPECT_EQ(Entries(right + "/new"), (NameList {"b.txt"}));
    EXPECT_EQ(Entries(left), (NameList {".quolvex-00000000000000aa.part", "a.txt", "new"}))
        << "young temporary entries stay where they are: their copy may still run";
    EXPECT_EQ(SentPaths(), (NameList {"a.txt", "new/b.txt"}));
}

// Only what the program wrote itself goes: a set-aside file (perhaps the user's only
// copy of it) and unmarked names stay, as they are no proof of the program's making.
TEST_F(StagingInSync, OldTemporaryEntriesAreRemovedAtTheStartOfARun) {
    // The marked names must carry the real mark of this process, as a made-up one would not prove
    // that the program wrote them.
    const std::string mark = CStagingNames::ProcessMark();
    MakeFile(left + "/a.txt", "aaaa");
    MakeFile(left + "/.quolvex-" + mark + "-00000000000000aa.part", "partial");
    MakeFile(left + "/sub/.quolvex-00000000000000bb.old", "aside");
    MakeFile(left + "/sub/.quolvex-" + mark + "-00000000000000cc.part/inside", "staged folder");
    MakeFile(left + "/sub/.quolvex-0123456789abcdef.part", "a user's own file");
    MakeFile(left + "/sub/.quolvex-notes.part", "a user's own file");
    // The files on disk are new; their age exists only in the listings of this wrapper, which is
    // why it is handed to both the synchronizer and the run.
    AgingFileSystem aging(leftFileSystem.get());
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, &aging, nullptr);
    EXPECT_EQ(RunSync(lastSync, nullptr, &aging, nullptr), SyncResult::Success);
    // The marked file is gone from the root, and below, the marked folder went together with the
    // file inside it.
    EXPECT_EQ(Entries(left), (NameList {"a.txt", "sub"}));
    EXPECT_EQ(Entries(left + "/sub"), (NameList {".quolvex-00000000000000bb.old", ".quolvex-0123456789abcdef.part",
                                                 ".quolvex-notes.part"}));
    // Staying and travelling are separate questions: the unmarked .part name is kept on the left
    // but not sent, as its form is that of a temporary entry, while .quolvex-notes.part lacks that
    // form and is copied like any user's file.
    EXPECT_EQ(Entries(right + "/sub"), (NameList {".quolvex-notes.part"}));
}

// Replacing a file by a folder must succeed or fail as a whole. A copy that fails partway through
// the folder leaves the right side's file untouched, and a.txt, although written, is not reported
// as sent because it was discarded with the rest.
TEST_F(StagingInSync, CopiesIntoAFolderThatIsThenDiscardedAreNotLoggedAsSent) {
    MakeFile(left + "/x/a.txt", "a");
    MakeFile(left + "/x/b.txt", "bbbbbbbbbb");
    MakeFile(right + "/x", "a file where the left has a folder");
    FaultInjectingFileSystem peer(rightFileSystem.get());
    // The budget is in bytes: a.txt needs 1, b.txt needs 10.
    peer.writeBudget = 1; // a.txt fits, b.txt does not
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::UseLeft, nullptr, &peer);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Read(right + "/x"), "a file where the left has a folder");
    EXPECT_EQ(SentPaths(), (NameList {}));
    EXPECT_EQ(Failures(), 1);

    // Once the folder arrives whole, its files are entered as sent, under their names.
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::UseLeft);
    EXPECT_EQ(RunSync(lastSync), SyncResult::Success);
    EXPECT_EQ(SentPaths(), (NameList {"x/a.txt", "x/b.txt"}));
    // The log must name the final place under x, not the temporary folder the file was first
    // written to.
    const std::string sent = lastSync->get_SyncLog()->get_Sent()->get_Item(0).ToUtf8();
    EXPECT_NE(sent.find(right + "/x/a.txt"), std::string::npos) << sent;
}

class StagingOverTheWire : public RemoteFixture {};

// Entries are made directly on disk and listed through the remote file system. Files and folders
// come from separate calls, so each kind gets one ordinary and one temporary entry.
TEST_F(StagingOverTheWire, ThePeerNeverSeesTemporaryEntries) {
    Write(temp.Bytes("a.txt"), "a");
    Write(temp.Bytes(".quolvex-00000000000000aa.part"), "partial");
    ::mkdir(temp.Bytes("folder").c_str(), 0755);
    ::mkdir(temp.Bytes(".quolvex-00000000000000bb.part").c_str(), 0755);
    // Sorted because a directory listing has no fixed order; a null list becomes an empty one, so
    // it fails the comparison instead of crashing.
    auto names = [](const Base::SmartPtr<IFileSystem::FileInfoList>& list) {
        NameList out;
        if (list)
            for (const auto& info : *list)
                out.push_back(info->get_Name().ToUtf8());
        std::sort(out.begin(), out.end());
        return out;
    };
    const Base::String root = Base::String::FromUtf8(temp.Path());
    EXPECT_EQ(names(remote->GetFiles(root)), (NameList {"a.txt"}));
    EXPECT_EQ(names(remote->GetSubFolders(root)), (NameList {"folder"}));
}

} // namespace
} // namespace ZelvioLibTests
