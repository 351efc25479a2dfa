/*
 * Runs whole synchronisations between two real temporary folders and checks the files, the log,
 * the result code and the progress they leave. A test fills left and right, runs a synchroniser
 * for a direction and a conflict rule, and then reads both trees back. Where the other PC has to
 * fail, the right folder is reached through a wrapper that refuses listings, runs out of room or
 * drops the link at a set point. The wrapper is passed twice, to the synchroniser's setup and to
 * the run, so that both use the same peer. lastSync keeps the synchroniser alive after a run
 * because the log is read from it.
 */
#include "FaultInjectingFileSystem.h"
#include "SyncFixture.h"

#include "platform/ISimpleProgress.h"
#include "zelviolib/sync/CAdvancedFolderSynchronizer.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/sync/CScriptedConflictResolver.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

using NameList = std::vector<std::string>;

// Shared helpers for reading the outcome of a run. Those about failures read the log of lastSync,
// so a test that builds its own synchroniser must store it there before it uses them.
class FolderSynchronizer : public SyncFixture {
protected:
    // Everything below root that is a temporary file of a copy.
    std::string Leftovers(const std::string& root) { return Run("find '" + root + "' -name '.quolvex-*'"); }
    // The Trash lies below the data home of the fixture, and its "files" folder keeps the removed
    // items under their own names, so a path inside a removed folder can be read the same way.
    std::string TrashFile(const std::string& name) { return Read(dataHome.Bytes("Trash/files/" + name)); }
    int Failures() {
        auto log = lastSync->get_SyncLog();
        return log->get_SendFailures()->get_Count() + log->get_ReceiveFailures()->get_Count();
    }
    // A send failure is preferred and a receive failure is returned when nothing failed in
    // sending. The result is empty when both lists are, so a search in it then fails with a
    // readable message and not with an index out of range.
    std::string FirstFailure() {
        auto log = lastSync->get_SyncLog();
        auto list = log->get_SendFailures()->get_Count() > 0 ? log->get_SendFailures() : log->get_ReceiveFailures();
        return list->get_Count() > 0 ? list->get_Item(0).ToUtf8() : std::string();
    }
};

// The file time has a part of 123456700 ns, a whole multiple of the 100 ns that a FILETIME can
// hold, so it can survive the copy exactly and the second run sees equal files. both.txt has the
// same size and time on each side and must not be copied at all.
TEST_F(FolderSynchronizer, OneSidedItemsAreCopiedBothWaysAndASecondRunFindsNothing) {
    MakeFile(left + "/a.txt", "left only", 1500000000, 123456700);
    MakeFile(left + "/sub/deep/b.txt", "in a new folder");
    MakeDir(left + "/empty");
    MakeFile(right + "/c.txt", "right only");
    MakeFile(left + "/both.txt", "same", 1400000000);
    MakeFile(right + "/both.txt", "same", 1400000000);

    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::MakeCopies), SyncResult::Success);
    EXPECT_EQ(Manifest(left), Manifest(right));
    EXPECT_EQ(Entries(right), (NameList {"a.txt", "both.txt", "c.txt", "empty", "sub"}));
    EXPECT_EQ(SentPaths(), (NameList {"a.txt", "sub/deep/b.txt"}));
    EXPECT_EQ(ReceivedPaths(), (NameList {"c.txt"}));
    // "left only" is 9 bytes and "in a new folder" is 15, together 24. The received c.txt is not
    // part of this sum.
    EXPECT_EQ(lastSync->get_SyncLog()->get_SentBytes(), 24u);
    EXPECT_EQ(Leftovers(temp.Path()), "");

    SyncProgressRecorder progress;
    // The second run needs a new synchroniser, since the log checked below must hold the second
    // run alone. Without anything to copy the progress range is not even set up.
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, nullptr, &progress), SyncResult::Success);
    EXPECT_EQ(progress.begun, 0) << "nothing to do: the copy pass does not start";
    EXPECT_EQ(lastSync->get_SyncLog()->get_Sent()->get_Count() + lastSync->get_SyncLog()->get_Received()->get_Count(),
              0);
}

// A.txt and a.txt are two files with different times, and under UseNewest neither may win over the
// other. Photos and photos are likewise two folders, each created on the side that lacks it.
TEST_F(FolderSynchronizer, NamesThatDifferOnlyInCaseAreDifferentFiles) {
    MakeFile(left + "/A.txt", "upper", 1500000000);
    MakeFile(right + "/a.txt", "lower", 1600000000);
    MakeDir(left + "/Photos");
    MakeFile(right + "/photos/x.jpg", "x");
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::UseNewest), SyncResult::Success);
    EXPECT_EQ(Read(right + "/A.txt"), "upper");
    EXPECT_EQ(Read(left + "/a.txt"), "lower");
    EXPECT_EQ(Entries(left), (NameList {"A.txt", "Photos", "a.txt", "photos"}));
    EXPECT_EQ(Manifest(left), Manifest(right));
}

TEST_F(FolderSynchronizer, TheDirectionDecidesWhichOneSidedItemsAreCopied) {
    // The direction works as a set of two flags, and 0 means that neither way is allowed. In that
    // row both sides keep what they had and the run is still a success.
    struct Case {
        int direction;
        NameList leftNames, rightNames;
    };
    const Case cases[] = {
        {SyncBothWays, {"l", "r"}, {"l", "r"}},
        {SyncLeftToRight, {"l"}, {"l", "r"}},
        {SyncRightToLeft, {"l", "r"}, {"r"}},
        {0, {"l"}, {"r"}},
    };
    for (const Case& c : cases) {
        // The star stands outside the quotes so that the shell expands it. It does not match names
        // with a leading dot, so a test that makes such files could not clear them this way.
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        MakeFile(left + "/l", "1");
        MakeFile(right + "/r", "2");
        SyncProgressRecorder progress;
        lastSync = NewSynchronizer(c.direction, ConflictResolution::MakeCopies);
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, nullptr, &progress), SyncResult::Success);
        EXPECT_EQ(Entries(left), c.leftNames) << c.direction;
        EXPECT_EQ(Entries(right), c.rightNames) << c.direction;
        // Progress must begin exactly when something will be copied, which ties the counting pass
        // to the same direction rule as the copy pass.
        EXPECT_EQ(progress.begun != 0, c.direction != 0) << "items the direction leaves alone are not counted";
    }
}

TEST_F(FolderSynchronizer, ShellFilesShortcutsLinksAndSpecialFilesStayWhereTheyAre) {
    // The same set of names is placed in the synchronised folder, which exists on both sides, and
    // in "new", which exists on the left alone. The first goes through the comparison of two
    // folders and the second through the copy of a whole folder, and both ways must leave out the
    // same items.
    for (const std::string& folder : {left, left + "/new"}) {
        for (const char* name : {"thumbs.DB", "desktop.INI", "x.lnk", "y.RDP", "lnk", "keep.txt"})
            MakeFile(folder + "/" + name, name);
        MakeDir(folder + "/real");
        ASSERT_EQ(::symlink("real", (folder + "/link-to-folder").c_str()), 0);
        ASSERT_EQ(::symlink("keep.txt", (folder + "/link-to-file").c_str()), 0);
        ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0644), 0);
    }
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::MakeCopies), SyncResult::SuccessWithFailures)
        << "links are never carried, and the run says so";
    EXPECT_EQ(Entries(right), (NameList {"keep.txt", "lnk", "new", "real"}));
    EXPECT_EQ(Entries(right + "/new"), (NameList {"keep.txt", "lnk", "real"}));
}

TEST_F(FolderSynchronizer, ALinkThatIsNotCarriedIsAnItemNotCopiedWithItsTarget) {
    MakeFile(left + "/file.txt", "f");
    MakeDir(left + "/dir");
    ASSERT_EQ(::symlink("file.txt", (left + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("dir", (left + "/to-folder").c_str()), 0);
    // The target of this link does not exist. The log line must still be complete, so its text has
    // to come from the link itself and not from what it points to.
    ASSERT_EQ(::symlink("/nowhere/at all", (left + "/dangling").c_str()), 0);
    MakeDir(left + "/new");
    ASSERT_EQ(::symlink("../file.txt", (left + "/new/inner").c_str()), 0);
    // The same link on both sides is nothing to carry; a link on the side the
    // direction never copies from is not passed over either.
    ASSERT_EQ(::symlink("same", (left + "/both").c_str()), 0);
    // With "both" on each side there is nothing to carry and so nothing to report. "right-only"
    // has no partner, but a run from left to right does not copy from the right and stays silent
    // about it.
    ASSERT_EQ(::symlink("same", (right + "/both").c_str()), 0);
    ASSERT_EQ(::symlink("file.txt", (right + "/right-only").c_str()), 0);

    EXPECT_EQ(Sync(SyncLeftToRight, ConflictResolution::MakeCopies), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Entries(right), (NameList {"both", "dir", "file.txt", "new", "right-only"}));
    EXPECT_EQ(Entries(right + "/new"), NameList {}) << "links are never followed";
    auto log = lastSync->get_SyncLog();
    std::vector<std::string> lines;
    for (const Base::String& entry : *log->get_SendFailures())
        lines.push_back(entry.ToUtf8());
    // Sorting keeps the test independent of the order in which the links of the folder and of its
    // sub-folders are entered in the log.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (NameList {
                         left + "/dangling (not copied: symbolic link to /nowhere/at all)\n  to " + right + "/dangling\n",
                         left + "/new/inner (not copied: symbolic link to ../file.txt)\n  to " + right + "/new/inner\n",
                         left + "/to-file (not copied: symbolic link to file.txt)\n  to " + right + "/to-file\n",
                         left + "/to-folder (not copied: symbolic link to dir)\n  to " + right + "/to-folder\n",
                     }));
    EXPECT_EQ(SentPaths(), (NameList {"file.txt"}));

    const std::string saved = temp.Bytes("sync.log");
    auto report = log->Save(Base::String::FromUtf8(saved));
    // The four links are to-file, to-folder, dangling and new/inner. The saved text is checked
    // beside the returned totals, since the two could drift apart.
    EXPECT_EQ(report->SendFailures, 4u) << "the totals count the links as not copied";
    EXPECT_NE(Read(saved).find("Send Failures:   \t4"), std::string::npos) << Read(saved);

    // Received the other way: the link on the right is entered as not received.
    EXPECT_EQ(Sync(SyncRightToLeft, ConflictResolution::MakeCopies), SyncResult::SuccessWithFailures);
    // Now the left-only links are on the side that is not copied from, so the one line is for
    // right-only. The text still starts with the path on the left, followed by where the item
    // would have come from.
    ASSERT_EQ(lastSync->get_SyncLog()->get_ReceiveFailures()->get_Count(), 1);
    EXPECT_EQ(lastSync->get_SyncLog()->get_ReceiveFailures()->get_Item(0).ToUtf8(),
              left + "/right-only\n  from " + right + "/right-only (not copied: symbolic link to file.txt)\n");
}

// The excluded name is given as "my music" and the folder is called "My Music", so case is
// ignored. The equally named folder inside docs lies one level too deep for the rule and is
// copied.
TEST_F(FolderSynchronizer, ExcludedSubfoldersAreLeftOutDirectlyBelowTheSyncedFolderOnly) {
    MakeFile(left + "/My Music/song", "s");
    MakeFile(left + "/docs/my music/deeper", "d");
    // The synchroniser is put together by hand because the left folder must carry its exclusion
    // list before it goes into the pair. No direction is set, so the copy of docs also depends on
    // the default allowing left to right.
    auto sync = Base::MakeSmart<CFolderSynchronizer>();
    auto leftFolder = Base::MakeSmart<CFolder>(Base::String::FromUtf8(left), leftFileSystem.get());
    auto excluded = Base::MakeSmart<Base::List<Base::String>>();
    excluded->Add(u"my music");
    leftFolder->set_ExcludedSubfolders(excluded);
    sync->AddFolderPair(Base::MakeSmart<CFolderPair>(
        leftFolder, Base::MakeSmart<CFolder>(Base::String::FromUtf8(right), rightFileSystem.get())));
    EXPECT_EQ(RunSync(sync), SyncResult::Success);
    EXPECT_EQ(Entries(right), (NameList {"docs"}));
    EXPECT_EQ(Read(right + "/docs/my music/deeper"), "d");
}

TEST_F(FolderSynchronizer, NamesAPeerMayNotSendAreRefusedLoggedAndNeverUsed) {
    MakeFile(right + "/good", "g");
    MakeFile(temp.Bytes("outside"), "must stay alone");
    FaultInjectingFileSystem peer(rightFileSystem.get());
    const std::u16string root(Base::String::FromUtf8(right).View());
    // The made-up entries claim 15 bytes, the length of "must stay alone", so that "../outside"
    // describes a plausible file that really exists beside the two folders.
    auto info = [](std::u16string name, DWORD attributes) {
        return Base::MakeSmart<CFileInfo>(Base::String::FromUtf16(name), 15, FILETIME {}, FILETIME {}, FILETIME {},
                                          attributes);
    };
    // The file names include ones that are empty, stand for the folder itself or its parent, or
    // contain a separator. Joined to the local folder without a check they could lead outside it
    // or into another folder.
    for (const char16_t* name : {u"", u".", u"..", u"../outside", u"sub/good"})
        peer.extraFiles[root].push_back(info(name, FILE_ATTRIBUTE_ARCHIVE));
    for (const char16_t* name : {u"", u"..", u"../..", u"a/"})
        peer.extraFolders[root].push_back(info(name, FILE_ATTRIBUTE_DIRECTORY));
    // The real listing already holds "good", so this second entry makes the name ambiguous.
    // Neither of the two is used, which is why the left folder stays empty.
    peer.extraFiles[root].push_back(info(u"good", FILE_ATTRIBUTE_ARCHIVE)); // the same name twice

    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, &peer);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Entries(left), (NameList {})) << "a name listed twice is refused too";
    EXPECT_EQ(Read(temp.Bytes("outside")), "must stay alone");
    EXPECT_EQ(Entries(temp.Path()), (NameList {"left", "outside", "right"}));
    // One entry for each path refused ("" and ".." came as a file and as a folder),
    // though both passes list the folder.
    EXPECT_EQ(lastSync->get_SyncLog()->get_ReceiveFailures()->get_Count(), 8);
    EXPECT_EQ(Failures(), 8);
}

TEST_F(FolderSynchronizer, AFolderThatCannotBeListedIsPassedOverAsAFailure) {
    MakeFile(left + "/a", "a");
    MakeFile(left + "/locked/b", "b");
    MakeFile(right + "/locked/c", "c");
    FaultInjectingFileSystem peer(rightFileSystem.get());
    // The listing fails on the peer's "locked" folder alone. Taking a failed listing for an empty
    // one would send b there and hide c, so the pair is passed over in both directions and entered
    // once, while "a" beside it is still copied.
    peer.failList.insert(std::u16string(Base::String::FromUtf8(right + "/locked").View()));
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, &peer);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Read(right + "/a"), "a");
    EXPECT_FALSE(Exists(right + "/locked/b"));
    EXPECT_FALSE(Exists(left + "/locked/c"));
    EXPECT_EQ(Failures(), 1);
    EXPECT_NE(FirstFailure().find(right + "/locked/"), std::string::npos) << FirstFailure();

    // A synchronised folder missing on one side is passed over the same way.
    Run("rm -rf '" + right + "'");
    // The run must not create the missing folder, since an absent folder may just as well be one
    // that cannot be reached at the moment. The left files stay uncopied and the failure is told
    // in the result.
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::MakeCopies), SyncResult::SuccessWithFailures);
    EXPECT_FALSE(Exists(right));
}

// The file is five blocks of 1 MiB and the progress range is 400, so the first block moves the bar
// to 400 / 5 = 80. That single position shows that cancelling is noticed before a second block is
// reported.
TEST_F(FolderSynchronizer, ACancelledCopyLeavesNoFileBehind) {
    MakeFile(left + "/big", std::string(5 << 20, 'x'));
    // The user cancels once the bar has moved: after the first block.
    struct CancelOnProgress : SyncProgressRecorder, Platform::ICanceled {
        // One object serves as both the progress display and the cancel question. The answer turns
        // to 1 as soon as its own display has received a position, which makes the moment of
        // cancelling depend on bytes copied and not on a clock.
        int IsCanceled() override { return positions.empty() ? 0 : 1; }
    };
    auto cancel = Base::MakeSmart<CancelOnProgress>();
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies);
    EXPECT_EQ(RunSync(lastSync, cancel, nullptr, nullptr, cancel), SyncResult::Canceled);
    EXPECT_EQ(cancel->positions, (std::vector<int> {80}));
    EXPECT_EQ(Entries(right), (NameList {}));
    EXPECT_EQ(lastSync->get_SyncLog()->get_SendFailures()->get_Count(), 1) << "entered without error codes";
    EXPECT_EQ(Leftovers(temp.Path()), "");
    // A partial file may leave an empty trace below a "files" folder of the data home, but not one
    // with content; the size test of find lets empty files through.
    EXPECT_EQ(Run("find '" + dataHome.Path() + "' -path '*/files/*' -type f -size +0"), "")
        << "the partial file is emptied before it goes";
}

TEST_F(FolderSynchronizer, AFailedWriteOrAFileThatTurnsUpNeverLeavesAPartialOrOverwrittenFile) {
    MakeFile(left + "/big", std::string(3 << 20, 'x'));
    MakeFile(left + "/small", "small");
    FaultInjectingFileSystem peer(rightFileSystem.get());
    // The budget is one full block of 1 MiB and five more bytes, so big fails after part of it has
    // been written. The name big must not appear on the right, because the copy is written under
    // another name until it is whole.
    peer.writeBudget = (1 << 20) + 5; // the volume runs full in the second block of big
    lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::MakeCopies, nullptr, &peer);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Entries(right), (NameList {})) << "big came first and left no room";
    EXPECT_NE(FirstFailure().find("No space left on device"), std::string::npos) << FirstFailure();
    EXPECT_EQ(Leftovers(temp.Path()), "");

    // Someone writes the name while the copy runs: the copy yields.
    FaultInjectingFileSystem racing(rightFileSystem.get());
    // The hook runs before the first file is created on the peer, which is after the comparison
    // found no big there. The copy has to notice the newcomer when it takes its final name:
    // "theirs" survives, big is a failure and small is still copied.
    racing.beforeFirstCreate = [&] { MakeFile(right + "/big", "theirs"); };
    lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::MakeCopies, nullptr, &racing);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &racing), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Read(right + "/big"), "theirs");
    EXPECT_EQ(Read(right + "/small"), "small");
    EXPECT_NE(FirstFailure().find(right + "/big"), std::string::npos);
    EXPECT_EQ(Leftovers(temp.Path()), "");
}

// Both roles are tried because the partial file lies in a different place in each: on the peer
// when this PC sends, on this PC when it receives. In either case the name "partial" must not
// exist afterwards.
TEST_F(FolderSynchronizer, ALostPeerEndsTheRunWithNoPartialFileUnderARealName) {
    for (bool peerIsSource : {false, true}) {
        SCOPED_TRACE(peerIsSource ? "receiving" : "sending");
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        MakeFile((peerIsSource ? right : left) + "/done", "complete");
        MakeFile((peerIsSource ? right : left) + "/partial", std::string(4 << 20, 'p'));
        // The wrapper stands for the link and this object for the file system behind it. They are
        // separate so that the peer can clean up its unfinished files after the link is gone, by a
        // call that does not go through the wrapper.
        auto served = Base::MakeSmart<CLocalFileSystem>(); // the peer's own file system
        FaultInjectingFileSystem peer(served.get());
        peer.loseAfterBytes = (2 << 20) + 8; // "done", then two blocks of "partial"
        lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, &peer);
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::ConnectionLost);
        // The peer's server closes and deletes the files it was still writing.
        served->DeleteCreatedFiles();
        const std::string dest = peerIsSource ? left : right;
        EXPECT_EQ(Entries(dest), (NameList {"done"}));
        EXPECT_EQ(Read(dest + "/done"), "complete");
        EXPECT_EQ(Leftovers(temp.Path()), "");
        auto report = lastSync->get_SyncLog()->Save(temp.Text("sync.log"));
        EXPECT_EQ(report->LogPath, temp.Text("sync.log"));
        // Sent, "done" is a failure: no flush of the lost peer confirmed it.
        const Base::SmartPtr<CSyncLog> log = lastSync->get_SyncLog();
        EXPECT_EQ(log->get_Sent()->get_Count(), 0);
        // A received file was completed on this PC and counts at once. A sent one counts when the
        // peer has confirmed a flush, so the same "done" file is a success in one role and a
        // failure in the other.
        EXPECT_EQ(log->get_SendFailures()->get_Count(), peerIsSource ? 0 : 1);
        EXPECT_EQ(log->get_Received()->get_Count(), peerIsSource ? 1 : 0);
    }
}

// The link goes once every copy is made, as the run's closing flush is asked: the copies
// the peer took are failures, though a flush asked again (as of a fresh link, with
// nothing written on it) is passed on; what this PC received stays received.
TEST_F(FolderSynchronizer, APeerLostAtTheClosingFlushHasNoCopyToldSent) {
    MakeFile(left + "/a", "one");
    MakeFile(left + "/b", "two");
    MakeFile(right + "/c", "three");
    auto served = Base::MakeSmart<CLocalFileSystem>();
    FaultInjectingFileSystem peer(served.get());
    // One flush is lost and a later one would succeed. A synchroniser that simply asked again
    // could take that answer for a confirmation of a and b, so the log must show both as failures
    // and none as sent.
    peer.flushesLost = 1;
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, &peer);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::ConnectionLost);
    const Base::SmartPtr<CSyncLog> log = lastSync->get_SyncLog();
    EXPECT_EQ(log->get_Sent()->get_Count(), 0);
    EXPECT_EQ(log->get_SendFailures()->get_Count(), 2);
    EXPECT_EQ(log->get_Received()->get_Count(), 1);
    EXPECT_EQ(Read(left + "/c"), "three");
}

// The log of a run cut by the lost peer counts the files the run had still to copy:
// the one cut in the middle and those it never reached (the files of a folder on one
// side only among them), or says that nothing was copied when the peer went while the
// folders were being compared.
TEST_F(FolderSynchronizer, ALostPeerLeavesTheFilesNotCopiedInTheLog) {
    // The first two rows expect three files: "partial" with its full 4 MiB, although two blocks of
    // it went over, and the two files in "zz after" with 3 + 4 = 7 bytes. "done" is not among
    // them. In the third row the comparison never finishes, so nothing was counted and both
    // numbers are 0.
    const struct Case {
        bool peerIsSource;
        std::int64_t loseAfterBytes; // -1: gone from the start
        ZelvioLib::CopiesLeft left;
    } cases[] = {
        {false, (2 << 20) + 8, {true, 3, (4u << 20) + 7}},
        {true, (2 << 20) + 8, {true, 3, (4u << 20) + 7}},
        {false, -1, {false, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peerIsSource ? "receiving" : "sending") + " " + std::to_string(c.loseAfterBytes));
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        const std::string source = c.peerIsSource ? right : left;
        MakeFile(source + "/done", "complete");
        MakeFile(source + "/partial", std::string(4 << 20, 'p'));
        MakeFile(source + "/zz after/one", "abc");
        MakeFile(source + "/zz after/inner/two", "defg");
        auto served = Base::MakeSmart<CLocalFileSystem>();
        FaultInjectingFileSystem peer(served.get());
        peer.loseAfterBytes = c.loseAfterBytes;
        // A negative budget is turned into a link that is down before the run starts, since losing
        // it after 0 bytes would still let the comparison go through.
        peer.lost = c.loseAfterBytes < 0;
        lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, &peer);
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::ConnectionLost);
        served->DeleteCreatedFiles();
        Base::SmartPtr<CSyncLog> log = lastSync->get_SyncLog();
        EXPECT_TRUE(log->get_ConnectionLost());
        EXPECT_EQ(log->get_CopiesLeft().counted, c.left.counted);
        EXPECT_EQ(log->get_CopiesLeft().files, c.left.files);
        EXPECT_EQ(log->get_CopiesLeft().bytes, c.left.bytes);
        EXPECT_EQ(log->get_Sent()->get_Count(), 0);
        // The one entry is "done": received when the peer is the source, a send failure when it is
        // the destination. It is kept apart from the files still to be copied, so no file is
        // counted in both places.
        EXPECT_EQ(log->get_Received()->get_Count() + log->get_SendFailures()->get_Count(), c.left.counted ? 1 : 0);
    }
}

// What a run cut by the lost peer counts as still to be copied is what the next run
// copies: the files on one side only and the versions the conflict rule copies over or
// beside the other side's, each way the run copies, less those it copied (or told
// failed) before the link went.
TEST_F(FolderSynchronizer, ACutRunCountsEveryFileTheNextRunCopies) {
    constexpr long long kOld = 1500000000;
    constexpr long long kNew = 1600000000;
    struct File {
        bool onLeft;
        const char* path;
        std::size_t size;
        long long seconds;
    };
    using Tree = std::vector<File>;
    // Sizes differ from file to file so that a wrong choice of files shows in the byte sum even if
    // their number happens to be right. The first letters fix the order of copying, which decides
    // what is done before a cut.
    const Tree newLeft = {{true, "a new", 100, kNew}, {true, "z folder/new", 300, kNew}};
    const Tree newerLeft = {{true, "a newer", 150, kNew}, {false, "a newer", 90, kOld},
                            {true, "z newer", 250, kNew}, {false, "z newer", 40, kOld}};
    const Tree newRight = {{false, "b new", 120, kNew}, {false, "y folder/new", 60, kNew}};
    const Tree newerRight = {{false, "b newer", 130, kNew}, {true, "b newer", 70, kOld}};
    // Cut in its third block, once everything before it is copied.
    const Tree bigReplaced = {{true, "m big", 4u << 20, kNew}, {false, "m big", 10, kOld}};
    // "k" is a folder on the left and a file on the right. When the folder wins, its two files are
    // what has to be copied, so they must be counted although the conflict is a single one.
    const Tree folderOverFile = {{true, "k/one", 11, kNew}, {true, "k/two", 12, kNew}, {false, "k", 5, kOld}};
    // Puts several trees into one. The paths of the joined parts must not clash, since a later
    // file of the same path and side would overwrite the earlier one.
    auto join = [](std::initializer_list<Tree> parts) {
        Tree all;
        for (const Tree& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // A cut after 1 byte stops the first file, so all copies are left: "both ways" has 2 + 2 + 2 +
    // 1 = 7. One way, "b newer" does not count as its winner is on the right. In the row with some
    // copied, 100 + 150 + 120 + 130 bytes finish four of eight files and the cut falls in "m big",
    // leaving four. Keeping both versions needs two copies for each of the two conflicts.
    const struct Case {
        const char* name;
        int direction;
        ConflictResolution rule;
        Tree tree;
        std::int64_t loseAfterBytes; // bytes to or from the peer
        std::uint64_t files;         // still to be copied
    } cases[] = {
        {"only new files", SyncBothWays, ConflictResolution::UseNewest, join({newLeft, newRight}), 1, 4},
        {"only replacements", SyncBothWays, ConflictResolution::UseNewest, newerLeft, 1, 2},
        {"new files and replacements one way", SyncLeftToRight, ConflictResolution::UseNewest,
         join({newLeft, newerLeft, newerRight}), 1, 4},
        {"both ways", SyncBothWays, ConflictResolution::UseNewest, join({newLeft, newerLeft, newRight, newerRight}),
         1, 7},
        {"some copied when the link goes", SyncBothWays, ConflictResolution::UseNewest,
         join({newLeft, newerLeft, newRight, newerRight, bigReplaced}), 100 + 150 + 120 + 130 + (2 << 20) + 8, 4},
        {"both versions kept", SyncBothWays, ConflictResolution::MakeCopies, newerLeft, 1, 4},
        {"a folder over a file", SyncBothWays, ConflictResolution::UseLeft, folderOverFile, 1, 2},
        {"a question", SyncBothWays, ConflictResolution::AskUser, join({newerLeft, newerRight}), 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        for (const File& f : c.tree)
            MakeFile((f.onLeft ? left : right) + "/" + f.path, std::string(f.size, 'x'), f.seconds);
        // The user answers that the newer version wins, in both runs.
        auto newRun = [&](IFileSystem* rightFs) {
            auto sync = NewSynchronizer(c.direction, c.rule, nullptr, rightFs);
            sync->set_ConflictResolver(Base::MakeSmart<CScriptedConflictResolver>(ConflictResolution::UseNewest));
            return sync;
        };
        auto served = Base::MakeSmart<CLocalFileSystem>();
        FaultInjectingFileSystem peer(served.get());
        peer.loseAfterBytes = c.loseAfterBytes;
        lastSync = newRun(&peer);
        ASSERT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::ConnectionLost);
        served->DeleteCreatedFiles();
        // From here to the end of the loop body "left" means this count and hides the fixture's
        // folder path of the same name.
        const ZelvioLib::CopiesLeft left = lastSync->get_SyncLog()->get_CopiesLeft();
        EXPECT_TRUE(left.counted);
        EXPECT_EQ(left.files, c.files);

        lastSync = newRun(nullptr);
        ASSERT_EQ(RunSync(lastSync), SyncResult::Success);
        const Base::SmartPtr<CSyncLog> next = lastSync->get_SyncLog();
        EXPECT_EQ(left.files,
                  static_cast<std::uint64_t>(next->get_Sent()->get_Count() + next->get_Received()->get_Count()));
        // Sent and received bytes are added because the count of the cut run covers both ways in
        // one number.
        EXPECT_EQ(left.bytes, next->get_SentBytes() + next->get_ReceivedBytes());
    }
}

// ---- Conflicts --------------------------------------------------------------------

TEST_F(FolderSynchronizer, CopyNamesCountOnAndAreFreeOnBothSides) {
    MakeFile(left + "/report - Copy 1.docx", "taken on the left only");
    MakeFile(right + "/notes - Copy 5", "taken on the right only");
    auto sync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies);
    CFolder l(Base::String::FromUtf8(left), leftFileSystem.get());
    CFolder r(Base::String::FromUtf8(right), rightFileSystem.get());
    // A number after " - Copy " is counted on: Copy 3 becomes Copy 4, and Copy 4 becomes Copy 6
    // because 5 is taken on the right. "Copy x" and a lower-case "copy 3" are ordinary text and
    // get a new suffix. 2147483647 is the largest int, so it cannot be counted on and gets a
    // suffix too, while 2147483646 may still go up by one. The suffix goes before the last dot.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"report.docx", u"report - Copy 2.docx"},
        {u"report - Copy 3.docx", u"report - Copy 4.docx"},
        {u"report - Copy x.docx", u"report - Copy x - Copy 1.docx"},
        {u"report - copy 3.docx", u"report - copy 3 - Copy 1.docx"},
        {u"Makefile", u"Makefile - Copy 1"},
        {u".profile", u" - Copy 1.profile"},
        {u"archive.tar.gz", u"archive.tar - Copy 1.gz"},
        {u"notes - Copy 4", u"notes - Copy 6"},
        {u"big - Copy 2147483647", u"big - Copy 2147483647 - Copy 1"},
        {u"big - Copy 2147483646", u"big - Copy 2147483647"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(sync->GetCopyName(name, &l, &r), expected) << Base::String(name).ToUtf8();

    // Numbers 1 to 501 are all taken, so the search gives up with a null name. A caller must test
    // for that: the run below reports a failure and leaves both versions of full.txt untouched.
    for (int k = 1; k <= 501; ++k)
        MakeFile(right + "/full - Copy " + std::to_string(k) + ".txt", "");
    EXPECT_TRUE(sync->GetCopyName(u"full.txt", &l, &r).IsNull()) << "501 names tried, none free";
    MakeFile(right + "/full.txt", "r", 1);
    MakeFile(left + "/full.txt", "l", 2);
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::MakeCopies), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Read(right + "/full.txt"), "r");
    EXPECT_EQ(Read(left + "/full.txt"), "l");
}

TEST_F(FolderSynchronizer, MakeCopiesKeepsBothVersionsOnTheReceivingSides) {
    struct Case {
        int direction;
        NameList leftNames, rightNames;
        std::string leftMain, rightMain; // report.docx afterwards
    };
    // Both ways, the left version keeps the plain name and the right one becomes Copy 1 on each
    // side. One way, the receiving side renames its own version and takes the other under the
    // plain name, and the sending side is unchanged. Direction 0 leaves both sides alone.
    const Case cases[] = {
        {SyncBothWays, {"report - Copy 1.docx", "report.docx"}, {"report - Copy 1.docx", "report.docx"}, "L", "L"},
        {SyncRightToLeft, {"report - Copy 1.docx", "report.docx"}, {"report.docx"}, "R", "R"},
        {SyncLeftToRight, {"report.docx"}, {"report - Copy 1.docx", "report.docx"}, "L", "L"},
        {0, {"report.docx"}, {"report.docx"}, "L", "R"},
    };
    for (const Case& c : cases) {
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        MakeFile(left + "/report.docx", "L", 1500000000);
        MakeFile(right + "/report.docx", "R", 1600000000);
        EXPECT_EQ(Sync(c.direction, ConflictResolution::MakeCopies), SyncResult::Success) << c.direction;
        EXPECT_EQ(Entries(left), c.leftNames) << c.direction;
        EXPECT_EQ(Entries(right), c.rightNames) << c.direction;
        EXPECT_EQ(Read(left + "/report.docx"), c.leftMain);
        EXPECT_EQ(Read(right + "/report.docx"), c.rightMain);
        // After a run both ways the trees are equal, so a second run must not make a Copy 2. One
        // way the trees still differ, because the copy exists on the receiving side alone.
        if (c.direction == SyncBothWays) {
            EXPECT_EQ(Read(left + "/report - Copy 1.docx"), "R");
            EXPECT_EQ(Manifest(left), Manifest(right));
            EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::MakeCopies), SyncResult::Success);
            EXPECT_EQ(Entries(left), c.leftNames) << "a second run finds nothing";
        }
    }
}

// A file against a folder of the same name, under each rule, both ways.
TEST_F(FolderSynchronizer, AFileAgainstAFolderFollowsTheRule) {
    struct Case {
        ConflictResolution rule;
        SyncResult result;
        NameList leftNames, rightNames;
        bool leftIsFolder, rightIsFolder; // "item" afterwards
    };
    // The folder is the newer of the two, yet UseNewest leaves both, as a folder has no time to
    // win with. UseLeft puts the file on both sides and UseRight the folder. With MakeCopies the
    // left file keeps the name and the folder moves to "item - Copy 1" on both sides.
    const Case cases[] = {
        {ConflictResolution::DoNothing, SyncResult::Success, {"item"}, {"item"}, false, true},
        {ConflictResolution::UseNewest, SyncResult::Success, {"item"}, {"item"}, false, true},
        {ConflictResolution::UseLeft, SyncResult::Success, {"item"}, {"item"}, false, false},
        {ConflictResolution::UseRight, SyncResult::Success, {"item"}, {"item"}, true, true},
        {ConflictResolution::MakeCopies, SyncResult::Success, {"item", "item - Copy 1"}, {"item", "item - Copy 1"},
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rule));
        Run("rm -rf '" + left + "'/* '" + right + "'/* '" + dataHome.Path() + "'/*");
        MakeFile(left + "/item", "the file", 1500000000);
        MakeFile(right + "/item/inside/deep", "in the folder", 1600000000);
        EXPECT_EQ(Sync(SyncBothWays, c.rule), c.result);
        EXPECT_EQ(Entries(left), c.leftNames);
        EXPECT_EQ(Entries(right), c.rightNames);
        struct stat st {};
        // lstat looks at the item itself, so a link to a folder would not pass for one. The mode
        // is read only after the call succeeded.
        EXPECT_EQ(::lstat((left + "/item").c_str(), &st) == 0 && S_ISDIR(st.st_mode), c.leftIsFolder);
        EXPECT_EQ(::lstat((right + "/item").c_str(), &st) == 0 && S_ISDIR(st.st_mode), c.rightIsFolder);
        if (c.rule == ConflictResolution::UseLeft) {
            EXPECT_EQ(TrashFile("item/inside/deep"), "in the folder") << "the loser is in the Trash";
        }
        if (c.rule == ConflictResolution::UseRight) {
            EXPECT_EQ(Read(left + "/item/inside/deep"), "in the folder");
            EXPECT_EQ(TrashFile("item"), "the file");
            // A folder that replaces a file is first built under a temporary name. The log must
            // show the final path, or the user would look for a folder that no longer exists.
            EXPECT_EQ(ReceivedPaths(), (NameList {"item/inside/deep"})) << "logged under its name, not the staging one";
        }
        if (c.rule == ConflictResolution::MakeCopies) {
            EXPECT_EQ(Manifest(left), Manifest(right));
        }
        EXPECT_EQ(Leftovers(temp.Path()), "");
    }
}

TEST_F(FolderSynchronizer, KeepingOneSideMovesTheOtherVersionToTheTrashAfterTheWinnerIsWhole) {
    MakeFile(left + "/doc", "left version", 1600000000);
    MakeFile(right + "/doc", "right version!", 1500000000);
    // UseLeft wants to copy to the right, but the direction allows only right to left, so nothing
    // changes. The rule does not fall back to the other version; the same rule both ways then
    // replaces it.
    EXPECT_EQ(Sync(SyncRightToLeft, ConflictResolution::UseLeft), SyncResult::Success);
    EXPECT_EQ(Read(right + "/doc"), "right version!") << "the direction does not allow left to right";
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::UseLeft), SyncResult::Success);
    EXPECT_EQ(Read(right + "/doc"), "left version");
    EXPECT_EQ(TrashFile("doc"), "right version!");
    EXPECT_EQ(SentPaths(), (NameList {"doc"}));
    EXPECT_EQ(Manifest(left), Manifest(right));

    // The winner cannot be copied: the loser stays where it is.
    MakeFile(left + "/doc", "newer left version", 1700000000);
    FaultInjectingFileSystem full(rightFileSystem.get());
    // Three bytes of the 18 in the new left version fit. The old right version must still be in
    // place afterwards, which holds only if the winner is fully written before the loser is moved
    // away.
    full.writeBudget = 3;
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::UseNewest, nullptr, &full);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &full), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Read(right + "/doc"), "left version");
    // The loser cannot be moved away: it stays, and so does nothing else.
    FaultInjectingFileSystem stuck(rightFileSystem.get());
    // Here the winner can be written, but the loser cannot be removed from its name. The finished
    // copy has to be dropped again, as a leftover under a temporary name would otherwise stay on
    // the peer.
    stuck.failDelete.insert(u"doc");
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::UseLeft, nullptr, &stuck);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &stuck), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Read(right + "/doc"), "left version");
    EXPECT_NE(FirstFailure().find("to " + right + "/doc"), std::string::npos) << FirstFailure();
    // A copy name that cannot be made: both stay.
    FaultInjectingFileSystem fixed(rightFileSystem.get());
    // MakeCopies has to rename the right version before the left one can take its name. When that
    // rename is refused the copy must not go ahead, so the right folder still has doc alone.
    fixed.failRename.insert(u"doc");
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, &fixed);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &fixed), SyncResult::SuccessWithFailures);
    EXPECT_EQ(Entries(right), (NameList {"doc"}));
    EXPECT_EQ(Leftovers(temp.Path()), "");
}

TEST_F(FolderSynchronizer, UseNewestLeavesEqualTimesAndFoldersAlone) {
    // The two files of one time have 5 and 6 bytes, so they do conflict; without a newer one both
    // are kept. The other pair differs by 100 ns, one FILETIME tick, and that is enough to decide.
    MakeFile(left + "/same-time", "short", 1500000000);
    MakeFile(right + "/same-time", "longer", 1500000000);
    MakeFile(left + "/older", "old", 1500000000);
    MakeFile(right + "/older", "new!", 1500000000, 100);
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::UseNewest), SyncResult::Success);
    EXPECT_EQ(Read(left + "/same-time"), "short");
    EXPECT_EQ(Read(right + "/same-time"), "longer");
    EXPECT_EQ(Read(left + "/older"), "new!") << "100 ns later is later";
    EXPECT_EQ(ReceivedPaths(), (NameList {"older"}));
}

TEST_F(FolderSynchronizer, AskUserTakesTheResolversAnswerForEachConflict) {
    for (const char* name : {"a", "b", "c", "d"}) {
        MakeFile(left + "/" + name, std::string("left ") + name, 1500000000);
        MakeFile(right + "/" + name, std::string("right ") + name, 1600000000);
    }
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::AskUser), SyncResult::Success) << "no resolver: nothing";
    EXPECT_EQ(Read(left + "/a"), "left a");

    // The three answers go to a, b and c in name order and d gets the fallback. Only a and c
    // change: a is replaced on the right and c on the left.
    auto resolver = Base::MakeSmart<CScriptedConflictResolver>(ConflictResolution::DoNothing);
    resolver->Add(ConflictResolution::UseLeft);
    resolver->Add(ConflictResolution::AskUser);
    resolver->Add(ConflictResolution::UseRight);
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::AskUser);
    lastSync->set_ConflictResolver(resolver);
    EXPECT_EQ(RunSync(lastSync), SyncResult::Success);
    auto asked = resolver->GetAskedNames();
    // Four questions for four conflicts also show that the counting pass does not ask. If it did,
    // it would use up the scripted answers and the user would be asked twice.
    ASSERT_EQ(asked->get_Count(), 4) << "asked once per conflict, in name order, in the copy pass only";
    EXPECT_EQ(asked->get_Item(0), u"a");
    EXPECT_EQ(asked->get_Item(3), u"d");
    EXPECT_EQ(Read(right + "/a"), "left a");
    EXPECT_EQ(Read(right + "/b"), "right b") << "AskUser again: left alone";
    EXPECT_EQ(Read(left + "/b"), "left b");
    EXPECT_EQ(Read(left + "/c"), "right c");
    EXPECT_EQ(Read(left + "/d"), "left d");
}

// Every way a conflict stays as it was is a line of the log, counted in its report,
// and never a failure of the synchroniser's own.
TEST_F(FolderSynchronizer, AConflictLeftAsItWasIsLoggedAndCounted) {
    struct Case {
        const char* what;
        int direction;
        ConflictResolution rule;
        std::vector<ConflictResolution> answers; // with a resolver: its answers in turn
        bool folderOnTheRight;
    };
    const Case cases[] = {
        {"the rule does nothing", SyncBothWays, ConflictResolution::DoNothing, {}, false},
        {"an unknown rule", SyncBothWays, static_cast<ConflictResolution>(9), {}, false},
        {"ask without a resolver", SyncBothWays, ConflictResolution::AskUser, {}, false},
        {"the user answers do nothing", SyncBothWays, ConflictResolution::AskUser, {ConflictResolution::DoNothing},
         false},
        {"no answer", SyncBothWays, ConflictResolution::AskUser, {ConflictResolution::AskUser}, false},
        {"this PC wins, one way the other way", SyncRightToLeft, ConflictResolution::UseLeft, {}, false},
        {"the other PC wins, one way the other way", SyncLeftToRight, ConflictResolution::UseRight, {}, false},
        {"the newest of one time", SyncBothWays, ConflictResolution::UseNewest, {}, false},
        {"the newest of a file and a folder", SyncBothWays, ConflictResolution::UseNewest, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        MakeFile(left + "/doc", "this PC", 1500000000);
        if (c.folderOnTheRight)
            MakeFile(right + "/doc/inside", "a folder", 1500000000);
        else
            MakeFile(right + "/doc", "the other PC", 1500000000);
        lastSync = NewSynchronizer(c.direction, c.rule);
        if (!c.answers.empty()) {
            auto resolver = Base::MakeSmart<CScriptedConflictResolver>(ConflictResolution::DoNothing);
            for (ConflictResolution answer : c.answers)
                resolver->Add(answer);
            lastSync->set_ConflictResolver(resolver);
        }
        // A conflict left alone is a decision and not an error, so the result is plain success.
        // The log line is what tells the user, and it names the left path first whatever the
        // direction is.
        EXPECT_EQ(RunSync(lastSync), SyncResult::Success);
        EXPECT_EQ(Read(left + "/doc"), "this PC");
        auto log = lastSync->get_SyncLog();
        ASSERT_EQ(log->get_ConflictsLeft()->get_Count(), 1);
        EXPECT_EQ(log->get_ConflictsLeft()->get_Item(0).ToUtf8(),
                  left + "/doc\n  differs from " + right + "/doc; both left as they were\n");
        EXPECT_EQ(log->GetReport()->ConflictsLeft, 1u);
        EXPECT_EQ(Failures(), 0);
    }
    // Settled conflicts are not among them.
    Run("rm -rf '" + left + "'/* '" + right + "'/*");
    MakeFile(left + "/doc", "this PC", 1500000000);
    MakeFile(right + "/doc", "the other PC", 1600000000);
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::UseNewest), SyncResult::Success);
    EXPECT_EQ(lastSync->get_SyncLog()->get_ConflictsLeft()->get_Count(), 0);
}

// ---- Progress, passes and arguments ------------------------------------------------

TEST_F(FolderSynchronizer, ProgressRunsToTheEndAndNamesEachFileOnThisPC) {
    MakeFile(left + "/out", std::string(3 << 20, 'o'));
    MakeFile(right + "/in", std::string(1 << 20, 'i'));
    MakeFile(left + "/conflict", "12", 1);
    MakeFile(right + "/conflict", "1234", 2);
    SyncProgressRecorder progress;
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::UseNewest);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, nullptr, &progress), SyncResult::Success);
    // The range is fixed at 400 and does not depend on the amount of data. The last position must
    // reach it exactly, and the steps may repeat but not go back, though sending, receiving and a
    // replacement all feed the same bar.
    EXPECT_EQ(progress.begun, 400);
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.back(), 400);
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    const std::vector<std::u16string> expected = {
        u"Determining files to synchronize...", u"Synchronizing Files...",
        std::u16string(Base::String::FromUtf8("Receiving: " + left + "/in").View()),
        std::u16string(Base::String::FromUtf8("Sending: " + left + "/out").View())};
    // The received file is named by its path on the left too, where it will be on this PC. The
    // texts are searched for one by one, so their order is not fixed here.
    for (const auto& text : expected)
        EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), text), progress.texts.end())
            << Base::String::FromUtf16(text).ToUtf8();
}

// The migration calls estimation and copying separately, with a log, a progress and a cancel
// object of its own. Copying relies on the work list of the estimation, so asking for it first
// must give NotEstimated and not an empty success.
TEST_F(FolderSynchronizer, TheMigrationRunsThePassesApartIntoItsOwnLog) {
    MakeFile(left + "/a", "aaaa");
    MakeFile(left + "/sub/b", "bb");
    MakeFile(right + "/r", "stays on the right only");
    auto sync = Base::MakeSmart<CAdvancedFolderSynchronizer>();
    struct Ticks : Platform::ISimpleProgress {
        void Tick(ULONGLONG count) override { total += count; }
        ULONGLONG total = 0;
    };
    auto ticks = Base::MakeSmart<Ticks>();
    // The countdown starts so high that these small runs cannot use it up; it fills the argument
    // without ever cancelling.
    CancelCountdown never(1 << 30);
    auto log = Base::MakeSmart<CSyncLog>();
    EXPECT_EQ(sync->PerformSync(ticks.get(), &never, log), SyncResult::NotEstimated);

    sync->set_SyncDirection(SyncLeftToRight);
    sync->set_SendingStr(u"Copying: ");
    sync->AddFolderPair(Base::MakeSmart<CFolderPair>(
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(left), leftFileSystem.get()),
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(right), rightFileSystem.get())));
    std::uint64_t bytes = 0;
    auto estimator = Base::MakeSmart<CDiskSpaceEstimator>();
    EXPECT_EQ(sync->PerformEstimation(bytes, estimator, &never, leftFileSystem.get(), rightFileSystem.get()), 1);
    // "aaaa" and "bb" make 4 + 2 = 6 bytes. r exists on the right alone and the direction is left
    // to right, so it is neither estimated nor copied.
    EXPECT_EQ(bytes, 6u);
    Base::String message;
    EXPECT_EQ(estimator->CheckFreeSpace(message), 1);
    EXPECT_EQ(sync->PerformSync(ticks.get(), &never, log), SyncResult::Success);
    // The ticks are a sum of steps and not a position. Their total has to equal the estimate,
    // because the caller gives this stage that share of its whole bar.
    EXPECT_EQ(ticks->total, 6u) << "the stage is worth the estimated bytes";
    EXPECT_EQ(log->get_Sent()->get_Count(), 2);
    EXPECT_FALSE(Exists(left + "/r"));

    MakeFile(left + "/c", "c");
    FaultInjectingFileSystem full(rightFileSystem.get());
    full.writeBudget = 0;
    // A new synchroniser and a new estimator take the second round, so nothing estimated earlier
    // is copied again. The log is reused, which is why the result code is checked here and not the
    // number of entries.
    sync = Base::MakeSmart<CAdvancedFolderSynchronizer>();
    sync->set_SyncDirection(SyncLeftToRight);
    sync->AddFolderPair(Base::MakeSmart<CFolderPair>(
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(left), leftFileSystem.get()),
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(right), &full)));
    // Estimating succeeds although the peer can take no byte, since it does not write anything.
    // The failure has to come out of the copy.
    EXPECT_EQ(sync->PerformEstimation(bytes, Base::MakeSmart<CDiskSpaceEstimator>(), &never, leftFileSystem.get(),
                                      &full),
              1);
    EXPECT_EQ(sync->PerformSync(ticks.get(), &never, log), SyncResult::SuccessWithFailures)
        << "a failed copy is not plain success";
}

TEST_F(FolderSynchronizer, ArgumentsAreChecked) {
    auto sync = Base::MakeSmart<CFolderSynchronizer>();
    // Expects the call to throw and compares the full message, which contains the parameter name.
    // Renaming a checked parameter therefore changes the expected texts below.
    auto expectNull = [](auto&& call, const char16_t* message) {
        try {
            call();
            ADD_FAILURE() << "nothing thrown";
        } catch (Base::ArgumentNullException* e) {
            EXPECT_EQ(e->Message, message);
            delete e;
        }
    };
    expectNull([&] { sync->AddFolderPair(nullptr); }, u"Argument FolderPair is NULL");
    expectNull([&] { sync->set_SendingStr(Base::String::Null()); }, u"Argument val is NULL");
    // The first two arguments are null in this call and the next, and the message still names the
    // file system, so those two are not refused before it.
    expectNull([&] { sync->SynchronizeFolders(nullptr, nullptr, nullptr, leftFileSystem.get()); },
               u"Argument LocalFileSystem is NULL");
    expectNull([&] { sync->SynchronizeFolders(nullptr, nullptr, leftFileSystem.get(), nullptr); },
               u"Argument RemoteFileSystem is NULL");
    // The folder merely fills the other arguments. It points to the root of the real file system,
    // so each check has to come before any use of it.
    CFolder folder(u"/", leftFileSystem.get());
    expectNull([&] { sync->GetCopyName(nullptr, &folder, &folder); }, u"Argument ItemName is NULL");
    expectNull([&] { sync->HandleConflict(nullptr, nullptr, nullptr, nullptr, ConflictResolution::UseLeft); },
               u"Argument LeftItem is NULL");
    expectNull([&] { sync->CopyDir(&folder, nullptr, &folder, 0); }, u"Argument SourceBaseFolder is NULL");
    expectNull([&] { sync->GetItems(nullptr); }, u"Argument folder is NULL");
}

} // namespace
} // namespace ZelvioLibTests
