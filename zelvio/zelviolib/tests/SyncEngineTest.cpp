// The sync engine: its start-up and default items, taking over and releasing a
// channel, the synchronise task's result codes, the items it refuses to synchronise,
// the connection test and the file-operation task. The peer is a second engine in the
// same process behind the in-process channel double.
#include "EngineFixture.h"

#include "base/Exception.h"
#include "platform/Platform.h"
#include "platform/Util.h"
#include "uibase/CUiNode.h"
#include "zelviolib/operations/CCopyFileOperation.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/sync/CFileOperationTask.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/remote/CRemoteSystemServer.h"
#include "zelviolib/sync/CSyncLog.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <atomic>

namespace ZelvioLibTests {
namespace {

// Drives a sync engine through its public calls and checks the outcome in result codes, the
// report, the log text and the files on disk. A typical test calls Connect(), writes files below
// home, pairs two folders with AddItem and runs the synchronise task with RunTask, which returns
// the SyncResult while taskResult holds the task's own result. Both sides share one home, so a
// folder "on the peer" is another path below it and can be read directly. Items and the log path
// stay on the engine between runs of one test, while the connection-test flag is used up by a run
// and must be set again.
template <class F>
std::u16string ArgumentNullMessage(F&& action) {
    try {
        action();
    } catch (Base::ArgumentNullException* e) {
        // The exception is thrown as a pointer and belongs to the handler, so its text is copied
        // out before the delete.
        std::u16string message(e->Message.View());
        delete e;
        return message;
    }
    // Reached when the action throws nothing. The comparison in the test then fails with a
    // readable text instead of an empty one.
    return u"(no exception)";
}

// Follows the sibling chain from the first child, so it lists the direct children in the order
// they are shown and does not go deeper. A root without children gives an empty list.
std::vector<std::u16string> ChildNames(UIBase::CUiNode* root) {
    std::vector<std::u16string> names;
    for (UIBase::IUiNode* node = root->GetFirstChild(); node != nullptr; node = node->GetNextSibling())
        names.emplace_back(node->get_DisplayName().View());
    return names;
}

using SyncEngine = EngineFixture;

TEST_F(SyncEngine, StartsUpWithTheSixDefaultItemsUnchecked) {
    EXPECT_EQ(engine->get_Initialized(), 0);
    EXPECT_EQ(engine->get_SyncDirection(), SyncBothWays);
    EXPECT_EQ(engine->get_ConflictResolution(), ConflictResolution::DoNothing);
    EXPECT_EQ(engine->get_SynchronizeTask()->get_SyncResult(), SyncResult::NotRun);
    EXPECT_TRUE(engine->GetSyncItemTree().IsNull());
    EXPECT_EQ(engine->GetSyncItems()->get_Count(), 0);
    // Before the start-up: nothing is taken over, items are dropped, and a run says so
    // without a log.
    EXPECT_EQ(engine->UseTransport(client, 1), 0);
    EXPECT_TRUE(engine->get_Channel().IsNull());
    // This item must not turn up later either: the count of five after Initialize has no place for
    // it.
    engine->AddSyncItem(Base::MakeSmart<CSyncItem>(u"early", u"/a", u"/b"));
    engine->set_LogPath(Base::String::FromUtf8(root + "/early.log"));
    EXPECT_EQ(RunTask(), SyncResult::NotInitialized);
    EXPECT_EQ(taskResult, 0);
    EXPECT_FALSE(Exists(root + "/early.log"));

    ASSERT_EQ(Initialize(engine), 1);
    EXPECT_EQ(engine->get_Initialized(), 1);
    auto items = engine->GetSyncItems();
    // Favorites has no folder on Linux: it is not offered.
    ASSERT_EQ(items->get_Count(), 5);
    const char16_t* folders[] = {u"%CSIDL_MYDOCUMENTS%", u"%CSIDL_MYPICTURES%", u"%CSIDL_MYMUSIC%",
                                 u"%CSIDL_MYVIDEO%", u"%CSIDL_DESKTOP%"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items->get_Item(i)->get_LocalDir(), folders[i]);
        EXPECT_EQ(items->get_Item(i)->get_RemoteDir(), folders[i]);
        EXPECT_EQ(items->get_Item(i)->get_Enabled(), 0);
        EXPECT_EQ(items->get_Item(i)->get_Flags(), 0);
    }
    // The tree shows the last item first, each by its folder's own name (as
    // user-dirs.dirs names it); the items keep their stored names.
    auto tree = engine->GetSyncItemTree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(ChildNames(tree),
              (std::vector<std::u16string>{u"Desktop", u"Videos", u"Music", u"Pictures", u"Documents"}));
    EXPECT_EQ(items->get_Item(0)->get_DisplayName(), u"My Documents");
    // The list handed out is a copy sharing the items.
    items->Clear();
    EXPECT_EQ(engine->GetSyncItems()->get_Count(), 5);

    EXPECT_EQ(engine->Uninitialize(), 1);
    EXPECT_EQ(engine->get_Initialized(), 0);
    EXPECT_EQ(engine->Uninitialize(), 0) << "a second shut-down undoes nothing";
}

// The changed flag links the two calls: AddSyncItem sets it, and GetSyncItemTree builds a new tree
// when it is set and clears it. Two items added in a row therefore cost one rebuild.
TEST_F(SyncEngine, AddedItemsRebuildTheTreeOnce) {
    ASSERT_EQ(Initialize(engine), 1);
    auto first = engine->GetSyncItemTree();
    EXPECT_EQ(engine->get_SyncItemsChanged(), 0);
    AddItem(home + "/Left", home + "/Right");
    AddItem(home + "/Documents", home + "/Documents");
    EXPECT_EQ(engine->get_SyncItemsChanged(), 1);
    auto rebuilt = engine->GetSyncItemTree();
    // The first tree is still held here, so the new one cannot have been given its address and
    // comparing the pointers is reliable.
    EXPECT_NE(rebuilt.get(), first.get());
    // Five default items and the two added ones.
    EXPECT_EQ(ChildNames(rebuilt).size(), 7u);
    EXPECT_EQ(engine->GetSyncItemTree().get(), rebuilt.get()) << "no second rebuild";
    EXPECT_EQ(engine->get_SyncItemsChanged(), 0);
    // Resetting to the defaults drops the user's items; the application marks them as
    // changed, and the tree follows.
    EXPECT_EQ(engine->CreateDefaultSyncItems(), 1);
    EXPECT_EQ(engine->GetSyncItems()->get_Count(), 5);
    EXPECT_EQ(engine->get_SyncItemsChanged(), 0);
    // The reset leaves the flag at 0, so without this call the tree with seven nodes would still
    // count as current.
    engine->set_SyncItemsChanged(1);
    EXPECT_EQ(ChildNames(engine->GetSyncItemTree()).size(), 5u);
}

TEST_F(SyncEngine, NullArgumentsAreRefused) {
    // Before the start-up UseTransport answers 0 and AddSyncItem drops its item. Starting first
    // leaves the null argument as the only reason to refuse.
    ASSERT_EQ(Initialize(engine), 1);
    EXPECT_EQ(ArgumentNullMessage([&] { engine->UseTransport(nullptr, 1); }), u"Argument transport is NULL");
    EXPECT_EQ(ArgumentNullMessage([&] { engine->AddSyncItem(nullptr); }), u"Argument item is NULL");
    // The tasks check their engine in the constructor, so the exception comes out of MakeSmart and
    // no task is ever started.
    EXPECT_EQ(ArgumentNullMessage([] { Base::MakeSmart<CSyncEngine::CSynchronizeAsyncTask>(nullptr); }),
              u"Argument pEngine is NULL");
    EXPECT_EQ(ArgumentNullMessage([] { Base::MakeSmart<CSyncEngine::CFileOperationTask>(nullptr); }),
              u"Argument pEngine is NULL");
    EXPECT_EQ(ArgumentNullMessage([] { Base::MakeSmart<CSyncEngine::CInitAsyncTask>(nullptr); }),
              u"Argument pEngine is NULL");
}

TEST_F(SyncEngine, TakesOverAndReleasesAChannel) {
    Connect();
    EXPECT_EQ(engine->get_Channel().get(), client.get());
    ASSERT_TRUE(engine->get_LocalSystem());
    ASSERT_TRUE(engine->get_RemoteSystem());
    ASSERT_TRUE(engine->get_RemoteSystemServer());
    EXPECT_GT(client->RegisteredCount(), 0) << "the file-system procedures are registered";
    EXPECT_EQ(engine->ReleaseTransport(), 1);
    EXPECT_TRUE(engine->get_Channel().IsNull());
    EXPECT_TRUE(engine->get_LocalSystem().IsNull());
    EXPECT_TRUE(engine->get_RemoteSystem().IsNull());
    EXPECT_TRUE(engine->get_RemoteSystemServer().IsNull());
    // Releasing must take the procedures off the channel as well, since the channel itself lives
    // on in the fixture and is used again below.
    EXPECT_EQ(client->RegisteredCount(), 0);
    EXPECT_EQ(engine->ReleaseTransport(), 0) << "no channel left";

    // Without a server, nothing is registered.
    ASSERT_EQ(engine->UseTransport(client, 0), 1);
    // The second argument of UseTransport decides this: with 1 a server is created and registers
    // its procedures on the channel, with 0 the channel is taken over without one.
    EXPECT_TRUE(engine->get_RemoteSystemServer().IsNull());
    EXPECT_EQ(client->RegisteredCount(), 0);
}

TEST_F(SyncEngine, ASecondChannelStopsTheOldServerFirst) {
    Connect();
    // The old peer is creating a file here when the new channel arrives.
    Base::SmartPtr<IFileSystem> oldPeer = peer->get_RemoteSystem()->get_FileSystem();
    const std::string partial = home + "/Left/half.bin";
    // Opened through the peer's remote file system, so it is the server on this engine's side that
    // creates the file and holds it open. The handle is never closed here, which keeps the file
    // unfinished until the channels change.
    const HANDLE h = oldPeer->CreateFile_(Base::String::FromUtf8(partial), GENERIC_WRITE, 0, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Without this check the later one, that the file is gone, would also pass if it had never
    // been created.
    ASSERT_TRUE(Exists(partial));
    // Keeping a reference has two effects: the new server cannot reuse the old one's address, and
    // the half-written file has to be removed by stopping the server, not by its last reference
    // going away.
    Base::SmartPtr<CRemoteSystemServer> oldServer = engine->get_RemoteSystemServer();

    Base::SmartPtr<LoopbackChannel> second = new LoopbackChannel();
    // No ReleaseTransport comes before this: taking over a new channel has to shut down the old
    // one by itself.
    ASSERT_EQ(engine->UseTransport(second, 1), 1);
    EXPECT_EQ(client->RegisteredCount(), 0) << "the old channel answers no file-system calls any more";
    EXPECT_GT(second->RegisteredCount(), 0);
    EXPECT_FALSE(Exists(partial)) << "the old peer's half-written file went with its server";
    EXPECT_NE(engine->get_RemoteSystemServer().get(), oldServer.get());
    EXPECT_EQ(engine->get_Channel().get(), second.get());
}

TEST_F(SyncEngine, ARunNeedsAConnectedPeer) {
    ASSERT_EQ(Initialize(engine), 1);
    engine->set_LogPath(Base::String::FromUtf8(root + "/sync.log"));
    EXPECT_EQ(RunTask(), SyncResult::NotConnected) << "no channel";
    Connect();
    // The engine still owns the channel, so this takes a different path from the run above: a
    // channel is there, but it reports no peer.
    client->connected = 0;
    EXPECT_EQ(RunTask(), SyncResult::NotConnected) << "a channel whose peer is gone";
    EXPECT_EQ(taskResult, 0);
    EXPECT_FALSE(Exists(root + "/sync.log"));
    // Neither run came far enough to create a report, so a caller must be ready for null after
    // NotConnected.
    EXPECT_TRUE(engine->get_SynchronizeTask()->get_Report().IsNull());
}

TEST_F(SyncEngine, AllItemsOffGivesSuccessAndAnEmptyLog) {
    Connect();
    WriteFile(home + "/Documents/a.txt", "not to be copied");
    engine->set_LogPath(Base::String::FromUtf8(root + "/sync.log"));
    EXPECT_EQ(RunTask(), SyncResult::Success);
    // The task's own result is separate from the SyncResult: 1 says that the run went through,
    // even with nothing to do.
    EXPECT_EQ(taskResult, 1);
    auto report = engine->get_SynchronizeTask()->get_Report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->SendSuccesses + report->ReceiveSuccesses + report->SendFailures + report->ReceiveFailures, 0u);
    EXPECT_EQ(report->LogPath, Base::String::FromUtf8(root + "/sync.log"));
    const std::string log = ReadFile(root + "/sync.log");
    // The padding and the tab are part of the log's format, so a change to the column layout has
    // to be made here too.
    EXPECT_NE(log.find("Files Sent:      \t0\n"), std::string::npos) << log;
    // The newline straight after the words makes this the heading of a section. A summary line
    // goes on with a colon and a count and does not match.
    EXPECT_EQ(log.find("Files Received\n"), std::string::npos) << "no sections: " << log;
    EXPECT_EQ(engine->get_SynchronizeTask()->get_Message(), u"");
}

TEST_F(SyncEngine, SynchronisesTheEnabledItemsBothWays) {
    Connect();
    WriteFile(home + "/Left/mine.txt", "from this PC");
    WriteFile(home + "/Right/deep/theirs.txt", "from the peer");
    WriteFile(home + "/Documents/default.txt", "the documents item stays off");
    AddItem(home + "/Left", home + "/Right");
    engine->set_LogPath(Base::String::FromUtf8(root + "/sync.log"));
    TaskProgress progress;
    EXPECT_EQ(RunTask(&progress), SyncResult::Success);
    EXPECT_EQ(progress.finished, 1);
    // The log is written after the walk, so its text is the last one shown.
    EXPECT_EQ(progress.Texts().back(), u"Creating Log File...");
    EXPECT_EQ(ReadFile(home + "/Right/mine.txt"), "from this PC");
    EXPECT_EQ(ReadFile(home + "/Left/deep/theirs.txt"), "from the peer");
    auto report = engine->get_SynchronizeTask()->get_Report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->SendSuccesses, 1u);
    EXPECT_EQ(report->ReceiveSuccesses, 1u);

    // The documents item, switched on, goes through the folder variables of both sides
    // (one home here, so it meets itself: nothing to do).
    engine->GetSyncItems()->get_Item(0)->set_Enabled(1);
    EXPECT_EQ(RunTask(), SyncResult::Success);
    report = engine->get_SynchronizeTask()->get_Report();
    EXPECT_EQ(report->SendSuccesses + report->ReceiveSuccesses, 0u) << "the second run has nothing to do";
}

// A conflict the rule leaves as it was: the files still differ, so the run is not a
// plain success; the saved log lists the conflict and the report counts it.
TEST_F(SyncEngine, AConflictLeftByTheRuleIsLoggedCountedAndNotAPlainSuccess) {
    Connect();
    // The two versions differ in time as well as in content, the peer's being newer. Under
    // DoNothing that must not decide: each side keeps its own text.
    WriteFile(home + "/Left/report.odt", "this PC's version", 1600000000);
    WriteFile(home + "/Right/report.odt", "the other PC's version", 1700000000);
    WriteFile(home + "/Left/new.txt", "copied as usual");
    AddItem(home + "/Left", home + "/Right");
    engine->set_ConflictResolution(ConflictResolution::DoNothing);
    engine->set_LogPath(Base::String::FromUtf8(root + "/sync.log"));
    EXPECT_EQ(RunTask(), SyncResult::SuccessWithFailures);
    EXPECT_EQ(taskResult, 1) << "the run itself went through";
    EXPECT_EQ(ReadFile(home + "/Left/report.odt"), "this PC's version");
    EXPECT_EQ(ReadFile(home + "/Right/report.odt"), "the other PC's version");
    auto report = engine->get_SynchronizeTask()->get_Report();
    ASSERT_TRUE(report);
    // A conflict left alone has its own counter. Here the report shows one conflict, one file sent
    // and no failures, yet the run ends as SuccessWithFailures because of the conflict.
    EXPECT_EQ(report->ConflictsLeft, 1u);
    EXPECT_EQ(report->SendSuccesses, 1u);
    EXPECT_EQ(report->SendFailures + report->ReceiveFailures, 0u);
    const std::string log = ReadFile(root + "/sync.log");
    EXPECT_NE(log.find("Conflicts Left:  \t1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(home + "/Left/report.odt\n  differs from " + home + "/Right/report.odt; both left as they were\n"),
              std::string::npos)
        << log;
}

// One side of an item that must never be synchronised.
struct RefusedCase {
    const char* name;
    std::string folder; // relative to the home; "~" is the home itself; "!" a text kept as it is
    // The error whose message the sync log must give in brackets as the reason.
    DWORD error;
};

TEST_F(SyncEngine, ItemsWithUnusableFoldersAreSkippedAndLogged) {
    Connect();
    std::filesystem::create_directories(home + "/fifty%");
    const RefusedCase cases[] = {
        {"empty", "!", ERROR_DIRECTORY},
        {"relative", "!relative/folder", ERROR_DIRECTORY},
        {"unknown variable", "!%CSIDL_FAVORITES%", ERROR_DIRECTORY},
        {"the home itself", "~", ERROR_ACCESS_DENIED},
        {"the home as a variable", "!%USERPROFILE%", ERROR_ACCESS_DENIED},
        {"a system folder", "!/usr/share", ERROR_ACCESS_DENIED},
        {"a missing folder", "/missing", ERROR_PATH_NOT_FOUND},
    };
    WriteFile(home + "/Right/peer.txt", "must only reach Left");
    WriteFile(home + "/Left/local.txt", "must only reach Right");
    // Turns the short form into the path to use: "~" becomes home, "!/usr/share" becomes
    // "/usr/share", "!" alone becomes the empty text and "/missing" becomes home + "/missing".
    const auto text = [&](const std::string& folder) {
        return folder == "~" ? home : folder[0] == '!' ? folder.substr(1) : home + folder;
    };
    for (bool localSide : {true, false}) {
        for (const RefusedCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (localSide ? " here" : " on the peer"));
            // Drops the item of the round before. Otherwise refused items would pile up and the
            // failure counts below would no longer be exactly one.
            ASSERT_EQ(engine->CreateDefaultSyncItems(), 1);
            const std::string refused = text(c.folder);
            if (localSide)
                AddItem(refused, home + "/Right");
            else
                AddItem(home + "/Left", refused);
            engine->set_LogPath(Base::String::FromUtf8(root + "/sync.log"));
            EXPECT_EQ(RunTask(), SyncResult::SuccessWithFailures);
            EXPECT_EQ(taskResult, 1);
            // The usable side of the pair holds a file in every round, so a copy into home or
            // across to the other folder would show up in one of these four checks.
            EXPECT_FALSE(Exists(home + "/peer.txt"));
            EXPECT_FALSE(Exists(home + "/local.txt"));
            EXPECT_FALSE(Exists(home + "/Left/peer.txt"));
            EXPECT_FALSE(Exists(home + "/Right/local.txt"));
            auto report = engine->get_SynchronizeTask()->get_Report();
            ASSERT_TRUE(report);
            // The side that was refused decides the counter: a local folder counts as a failure to
            // send, a peer's folder as a failure to receive.
            EXPECT_EQ(report->SendFailures, localSide ? 1u : 0u);
            EXPECT_EQ(report->ReceiveFailures, localSide ? 0u : 1u);
            const std::string log = ReadFile(root + "/sync.log");
            // The expected reason is taken from the platform's own message table, so the test does
            // not depend on the wording.
            const std::string reason = Platform::CUtil::GetErrorMessage(c.error).ToUtf8();
            EXPECT_NE(log.find("(" + reason + ")"), std::string::npos) << log;
        }
    }
    // The engine log is a different file from the sync log and gives the number instead of the
    // text: error 5 is ERROR_ACCESS_DENIED, from the case of the home itself.
    EXPECT_NE(EngineLogText().find("Sync item \"Folder\" skipped: folder \"" + home + "\" on this computer refused (error 5)"),
              std::string::npos);

    // A '%' in a real folder's name is no variable: that folder is synchronised.
    ASSERT_EQ(engine->CreateDefaultSyncItems(), 1);
    AddItem(home + "/fifty%", home + "/Right");
    EXPECT_EQ(RunTask(), SyncResult::Success);
    EXPECT_EQ(ReadFile(home + "/fifty%/peer.txt"), "must only reach Left");
    std::filesystem::remove(home + "/fifty%/peer.txt");

    // A usable item beside a refused one is synchronised all the same.
    ASSERT_EQ(engine->CreateDefaultSyncItems(), 1);
    // Home is refused and the pair after it is good, so the result still reports a failure
    // although the good pair is copied in both directions.
    AddItem(home, home + "/Right");
    AddItem(home + "/Left", home + "/Right");
    EXPECT_EQ(RunTask(), SyncResult::SuccessWithFailures);
    EXPECT_TRUE(Exists(home + "/Left/peer.txt"));
    EXPECT_TRUE(Exists(home + "/Right/local.txt"));
    EXPECT_FALSE(Exists(home + "/peer.txt"));
}

// An item that cancels the run when the task looks at it.
class CancelingItem : public CSyncItem {
public:
    // The task is borrowed, not owned: it has to outlive the item.
    CancelingItem(Platform::CAsyncTask* task) : CSyncItem(u"cancel", u"/x", u"/y"), task_(task) {}
    // Answers that the item is off, so the item adds no pair of its own and the cancel is its only
    // effect.
    int get_Enabled() override {
        task_->Cancel();
        return 0;
    }

private:
    Platform::CAsyncTask* task_;
};

TEST_F(SyncEngine, ACancelWhileThePairsAreBuiltSavesNoLog) {
    Connect();
    // Added ahead of the real pair, so the cancel comes while the task is still going through the
    // items and before any file is touched.
    engine->AddSyncItem(new CancelingItem(engine->get_SynchronizeTask()));
    AddItem(home + "/Left", home + "/Right");
    WriteFile(home + "/Left/a.txt", "a");
    engine->set_LogPath(Base::String::FromUtf8(root + "/sync.log"));
    EXPECT_EQ(RunTask(), SyncResult::Canceled);
    EXPECT_EQ(taskResult, 0);
    // A cancel at this stage leaves no log, unlike one that comes once the walk has begun, which
    // the next test covers.
    EXPECT_FALSE(Exists(root + "/sync.log"));
    EXPECT_FALSE(Exists(home + "/Right/a.txt"));
}

TEST_F(SyncEngine, ACancelDuringTheCopiesLeavesNoPartialFiles) {
    Connect();
    const std::string big(8 * 1024 * 1024, 'x');
    WriteFile(home + "/Left/big.bin", big);
    WriteFile(home + "/Right/other.bin", big);
    AddItem(home + "/Left", home + "/Right");
    engine->set_LogPath(Base::String::FromUtf8(root + "/sync.log"));
    TaskProgress progress;
    auto task = engine->get_SynchronizeTask();
    progress.onPosition = [&](int position) {
        // Position 0 is let pass, so the cancel comes only after the run has reported some
        // progress.
        if (position > 0)
            task->Cancel();
    };
    EXPECT_EQ(RunTask(&progress), SyncResult::Canceled);
    EXPECT_TRUE(Exists(root + "/sync.log")) << "a run cancelled during the walk keeps its log";
    // Neither side holds a half file, under its name or a temporary one.
    for (const char* side : {"/Left", "/Right"})
        for (const std::string& entry : Tree(home + side))
            EXPECT_TRUE(entry == "big.bin" || entry == "other.bin") << side << ": " << entry;
    // The cancel may come just after a file was finished, so a copy may be missing or present. If
    // it is present it must be complete.
    if (Exists(home + "/Right/big.bin")) {
        EXPECT_EQ(ReadFile(home + "/Right/big.bin"), big);
    }
    if (Exists(home + "/Left/other.bin")) {
        EXPECT_EQ(ReadFile(home + "/Left/other.bin"), big);
    }
}

TEST_F(SyncEngine, ALostPeerEndsTheRunWithItsLogSaved) {
    Connect();
    WriteFile(home + "/Left/first.txt", "sent before the loss");
    WriteFile(home + "/Right/big.bin", std::string(4 * 1024 * 1024, 'y'));
    AddItem(home + "/Left", home + "/Right");
    engine->set_LogPath(Base::String::FromUtf8(root + "/sync.log"));
    TaskProgress progress;
    progress.onText = [&](const std::u16string& text) {
        // rfind with position 0 only matches at the start of the text. The peer is cut off as soon
        // as a file is announced as being received, before its 4 MiB can have arrived.
        if (text.rfind(u"Receiving: ", 0) == 0)
            client->connected = 0;
    };
    EXPECT_EQ(RunTask(&progress), SyncResult::ConnectionLost);
    EXPECT_EQ(taskResult, 0);
    auto report = engine->get_SynchronizeTask()->get_Report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->LogPath, Base::String::FromUtf8(root + "/sync.log"));
    EXPECT_TRUE(Exists(root + "/sync.log"));
    // The exact list also rules out a leftover under a temporary name.
    EXPECT_EQ(Tree(home + "/Left"), std::vector<std::string>{"first.txt"}) << "no half-received file";
}

// "TEST_Echo" answers that break the test at its first call, and the log line each gives.
class BadEcho : public Transports::CChannelCallback {
public:
    explicit BadEcho(int kind) : kind_(kind) {}
    // Kind 0 returns one byte too few: 1048576 bytes come in and 1048575 go back, the number in
    // the expected log line. Kind 1 keeps the length and flips one bit, so only a comparison of
    // the contents can notice it.
    void Invoke(Transports::CCallbackParams& params) override {
        const Base::ByteArray& input = *params.inputBuffer;
        params.outputBuffer->CopyFrom(input.get_Data(), kind_ == 0 ? input.get_Length() - 1 : input.get_Length());
        if (kind_ == 1)
            params.outputBuffer->get_Data()[12345] ^= 1;
    }

private:
    int kind_;
};

TEST_F(SyncEngine, TheConnectionTestRunsUntilCanceled) {
    Connect();
    auto task = engine->get_SynchronizeTask();
    TaskProgress progress;
    progress.onText = [&](const std::u16string& text) {
        // The test has no end of its own, so it is stopped from its own progress text. The list
        // checked below ends with "Test 3", which shows that no further round was begun.
        if (text == u"Test 3")
            task->Cancel();
    };
    task->set_ConnectionTest(1);
    EXPECT_EQ(RunTask(&progress), SyncResult::Canceled);
    // A cancelled connection test still gives 1, whereas a synchronisation cancelled while its
    // pairs are built gives 0.
    EXPECT_EQ(taskResult, 1);
    EXPECT_EQ(progress.Texts(), (std::vector<std::u16string>{u"Test 0", u"Test 1", u"Test 2", u"Test 3"}));
    EXPECT_TRUE(task->get_Report().IsNull()) << "a connection test writes no sync log";
    const std::string log = EngineLogText();
    // Searches from the end to find the latest start, then looks for the cancel after it, so
    // entries of earlier runs cannot satisfy the check.
    const std::size_t start = log.rfind("PerformConnectionTest - starting");
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(log.find("PerformConnectionTest - canceled", start), std::string::npos);
}

TEST_F(SyncEngine, TheConnectionTestEndsAtTheFirstBadEcho) {
    Connect();
    const struct {
        // The case without an echo comes last and unregisters the name, which removes the echo
        // left by the case before it.
        Transports::CChannelCallback* echo; // null: nobody answers
        const char* line;
    } cases[] = {
        {new BadEcho(0), "PerformConnectionTest(1) - bad bytes received (1048575)"},
        {new BadEcho(1), "PerformConnectionTest(1) - bytes don't match"},
        {nullptr, "PerformConnectionTest(1) - test RPC failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.echo != nullptr)
            host->RegisterRPC(CEchoCallback::Name, c.echo);
        else
            host->UnregisterRPC(CEchoCallback::Name);
        // Each run takes the flag, so it is set again for every case. Otherwise the second case
        // would run a synchronisation.
        engine->get_SynchronizeTask()->set_ConnectionTest(1);
        EXPECT_EQ(RunTask(), SyncResult::ConnectionLost);
        // A broken echo ends the test as ConnectionLost but with a task result of 1, unlike a
        // synchronisation that loses its peer, which gives 0.
        EXPECT_EQ(taskResult, 1);
        const std::string log = EngineLogText();
        const std::size_t line = log.rfind(c.line);
        ASSERT_NE(line, std::string::npos) << log;
        EXPECT_NE(log.find("PerformConnectionTest - finished", line), std::string::npos);
    }
}

TEST_F(SyncEngine, AConnectionTestAfterASynchronisationIsAConnectionTest) {
    Connect();
    // The same task object serves all three runs, so anything left over from one run would show in
    // the next.
    auto task = engine->get_SynchronizeTask();
    EXPECT_EQ(RunTask(), SyncResult::Success);
    TaskProgress progress;
    progress.onText = [&](const std::u16string& text) {
        if (text == u"Test 0")
            task->Cancel();
    };
    task->set_ConnectionTest(1);
    EXPECT_EQ(RunTask(&progress), SyncResult::Canceled);
    EXPECT_EQ(progress.Texts().front(), u"Test 0");
    EXPECT_EQ(task->get_ConnectionTest(), 0) << "the run took the flag";
    // The run after it is a synchronisation again.
    TaskProgress next;
    EXPECT_EQ(RunTask(&next), SyncResult::Success);
    EXPECT_NE(next.Texts().front(), u"Test 0");
}

TEST_F(SyncEngine, TheFileOperationTaskRunsTheQueuedOperations) {
    Connect();
    WriteFile(home + "/Left/a.txt", "copied by the browser");
    auto firstTask = engine->get_FileOperationTask();
    // Replaces the engine's task with a new one that has an empty queue and no error handler.
    // Callers have to fetch it again, since a pointer taken earlier still refers to the old task.
    engine->CreateFileOperationTask();
    auto task = engine->get_FileOperationTask();
    EXPECT_NE(task.get(), firstTask.get());
    EXPECT_EQ(task->get_Operations()->get_Count(), 0);
    EXPECT_TRUE(task->get_ErrorHandler().IsNull());

    // Plain pointers into the engine's two systems, usable only as long as the channel is not
    // released.
    IFileSystem* local = engine->get_LocalSystem()->get_FileSystem();
    IFileSystem* remote = engine->get_RemoteSystem()->get_FileSystem();
    auto source = Base::MakeSmart<CFolder>(Base::String::FromUtf8(home + "/Left"), local);
    auto destination = Base::MakeSmart<CFolder>(Base::String::FromUtf8(home + "/Right"), remote);
    task->get_Operations()->Add(Base::MakeSmart<CCopyFileOperation>(
        source, local->GetFileInfo(Base::String::FromUtf8(home + "/Left/a.txt")), destination));
    TaskProgress progress;
    // Start only reports that the task was started. The outcome comes from WaitForResult, which
    // also has to return before progress goes out of scope.
    ASSERT_EQ(task->Start(&progress), 1);
    int result = 0;
    task->WaitForResult(&result);
    EXPECT_NE(result, 0);
    EXPECT_EQ(ReadFile(home + "/Right/a.txt"), "copied by the browser");

    // A hole in the list fails the batch before anything runs.
    engine->CreateFileOperationTask();
    task = engine->get_FileOperationTask();
    task->get_Operations()->Add(nullptr);
    // Starting succeeds even with the null entry, and the failure appears only in the result. That
    // variable still holds the nonzero value of the first batch, so the 0 must come from this
    // wait.
    ASSERT_EQ(task->Start(nullptr), 1);
    task->WaitForResult(&result);
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace ZelvioLibTests
