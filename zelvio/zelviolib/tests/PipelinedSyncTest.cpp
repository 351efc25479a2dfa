// The copy pass with several copies in flight against the same pass made one copy at a
// time (pipeline depth 1), over the in-process peer: on one generated tree (files and
// folders on either side, conflicts, a large file, copies and folder creations the peer
// refuses) both leave the same trees, the same log in the same order, the same
// progress and the same result. Then a cancellation and a peer lost in the middle of
// the pipeline: nothing half-made is left, and what the log says was copied is there.
#include "EngineFixture.h"
#include "SyncFixture.h"
#include "SyncLoopbackPeer.h"

#include "platform/VolumeInformation.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileTime.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace ZelvioLibTests {
namespace {

// Passes every call on to the peer and refuses, with ERROR_ACCESS_DENIED, to create
// a folder or to rename a file into a name that ends in "-refused", or to list a folder
// whose name ends in "-unlistable". The error is kept per thread, so that it is the one
// of the calling copy even when several run.
class RefusingFileSystem : public virtual IFileSystem {
public:
    explicit RefusingFileSystem(IFileSystem* inner) : inner(inner) {}

    // Calls made so far; at cutAfter the peer's channel is dropped.
    std::atomic<int> calls {0};
    int cutAfter = -1;
    LoopbackChannel* channel = nullptr;
    // Listing calls made so far, each held back this long; at cancelAfterListings the
    // run is cancelled, and the listing calls made after that are counted.
    std::atomic<int> listings {0};
    int listingDelayMs = 0;
    int cancelAfterListings = -1;
    std::atomic<int> canceled {0};
    std::atomic<int> listingsAfterCancel {0};

    Base::SmartPtr<DriveRootList> GetDriveRoots() override { return Pass(), inner->GetDriveRoots(); }
    Base::SmartPtr<DriveList> GetDrives() override { return Pass(), inner->GetDrives(); }
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* root) override {
        return Pass(), inner->GetVolumeInformation_(root);
    }
    Base::String ExpandEnvironmentVariables(const char16_t* text) override {
        return Pass(), inner->ExpandEnvironmentVariables(text);
    }
    HANDLE CreateFile_(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        Pass();
        if (disposition != OPEN_EXISTING && InSealed(path))
            return Refuse(), INVALID_HANDLE_VALUE;
        return inner->CreateFile_(path, access, share, disposition, flags);
    }
    BOOL ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
        return Pass(), inner->ReadFile_(handle, buffer, count, read);
    }
    BOOL WriteFile_(HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
        return Pass(), inner->WriteFile_(handle, buffer, count, written);
    }
    BOOL SetFilePointerEx_(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method) override {
        return Pass(), inner->SetFilePointerEx_(handle, distance, position, method);
    }
    BOOL SetFileTime_(HANDLE handle, const FILETIME* c, const FILETIME* a, const FILETIME* w) override {
        return Pass(), inner->SetFileTime_(handle, c, a, w);
    }
    BOOL CloseFile(HANDLE handle) override { return Pass(), inner->CloseFile(handle); }
    Base::SmartPtr<CFileInfo> GetFileInfo(const char16_t* path) override { return Pass(), inner->GetFileInfo(path); }
    BOOL DeleteFile_(const char16_t* path) override { return Pass(), inner->DeleteFile_(path); }
    BOOL RenameFile(const char16_t* from, const char16_t* to) override {
        return Pass(), Refused(to) || InSealed(to) ? Refuse() : inner->RenameFile(from, to);
    }
    DWORD GetFileAttributes_(const char16_t* path) override { return Pass(), inner->GetFileAttributes_(path); }
    BOOL SetFileAttributes_(const char16_t* path, DWORD attributes) override {
        Pass();
        if ((attributes & FILE_MODE_PRESENT) != 0 && (attributes & (0200u << FILE_MODE_SHIFT)) == 0) {
            std::lock_guard<std::mutex> lock(sealedMutex);
            sealed.insert(Base::String(path).ToUtf8());
        }
        return inner->SetFileAttributes_(path, attributes);
    }
    BOOL FolderExists(const char16_t* path) override { return Pass(), inner->FolderExists(path); }
    BOOL CreateFolder(const char16_t* path) override {
        return Pass(), Refused(path) || InSealed(path) ? Refuse() : inner->CreateFolder(path);
    }
    BOOL DeleteFolder(const char16_t* path) override { return Pass(), inner->DeleteFolder(path); }
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t* path) override {
        return Pass(), List(path) ? Aged(inner->GetFiles(path)) : nullptr;
    }
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* path) override {
        return Pass(), List(path) ? Aged(inner->GetSubFolders(path)) : nullptr;
    }
    DWORD GetLastError() override { return refusal != 0 ? std::exchange(refusal, 0) : inner->GetLastError(); }
    ULONGLONG GetTimeResolution(const char16_t* path) override { return Pass(), inner->GetTimeResolution(path); }
    Base::String GetLinkTarget(const char16_t* path) override { return Pass(), inner->GetLinkTarget(path); }

private:
    void Pass() {
        refusal = 0;
        if (++calls == cutAfter && channel != nullptr)
            channel->connected = 0;
    }
    // A temporary entry last written over a day ago was made then, too (the volume's
    // creation times are those of the test run).
    static Base::SmartPtr<FileInfoList> Aged(const Base::SmartPtr<FileInfoList>& list) {
        if (list.IsNull())
            return list;
        constexpr ULONGLONG kDay = 24ull * 3600 * CFileTime::kTicksPerSecond;
        auto aged = Base::MakeSmart<FileInfoList>();
        for (const Base::SmartPtr<CFileInfo>& entry : *list) {
            const FILETIME written = entry->get_LastWriteTime();
            if (entry->get_Name().StartsWith(u".quolvex-", 0) && CFileTime::ToTicks(written) + kDay < CFileTime::Now())
                aged->Add(Base::MakeSmart<CFileInfo>(entry->get_Name(), entry->get_Size(), written,
                                                     entry->get_LastAccessTime(), written, entry->get_Attributes()));
            else
                aged->Add(entry);
        }
        return aged;
    }
    static bool Refused(const char16_t* path) { return Base::String(path).EndsWith(u"-refused", 0); }
    // Whether the entry would go into a folder already made read-only for its owner:
    // the peer runs as root here, which a read-only folder would not stop.
    bool InSealed(const char16_t* path) {
        const std::string text = Base::String(path).ToUtf8();
        std::lock_guard<std::mutex> lock(sealedMutex);
        return sealed.count(text.substr(0, text.rfind('/'))) != 0;
    }
    bool List(const char16_t* path) {
        if (canceled.load() != 0)
            ++listingsAfterCancel;
        if (++listings == cancelAfterListings)
            canceled = 1;
        if (listingDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(listingDelayMs));
        if (!Base::String(path).EndsWith(u"-unlistable", 0))
            return true;
        Refuse();
        return false;
    }
    static BOOL Refuse() {
        refusal = ERROR_ACCESS_DENIED;
        return FALSE;
    }

    IFileSystem* inner;
    std::mutex sealedMutex;
    std::set<std::string> sealed;
    static thread_local DWORD refusal;
};

thread_local DWORD RefusingFileSystem::refusal = 0;

// Records, in order, every folder the estimate measures and the size it found.
class MeasuringSynchronizer : public CFolderSynchronizer {
public:
    using CFolderSynchronizer::GetItemSize;
    std::uint64_t GetItemSize(CFolder* folder) override {
        const std::uint64_t size = CFolderSynchronizer::GetItemSize(folder);
        if (estimating != 0)
            sizes.push_back(folder->get_DirFullPath().ToUtf8() + " " + std::to_string(size));
        return size;
    }
    std::vector<std::string> sizes;
};

class PipelinedSync : public SyncFixture {
protected:
    // A tree under left and right of the given root: 12 folders on both sides, each
    // with files on one side only, the same on both, in conflict, and a folder on one
    // side only with a nested folder; a large file, a refused file and a refused folder.
    void MakeTree(const std::string& root) {
        unsigned seed = 7;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
        for (int d = 0; d < 12; ++d) {
            const std::string folder = "/d" + std::to_string(d);
            for (int f = 0; f < 10; ++f) {
                const std::string name = folder + "/f" + std::to_string(f) + ".txt";
                const std::string content(1 + next() * 5, static_cast<char>('a' + f));
                switch (next() % 5) {
                case 0: MakeFile(root + "/left" + name, content, 1600000000 + f); break;
                case 1: MakeFile(root + "/right" + name, content, 1600000000 + f); break;
                case 2:
                    MakeFile(root + "/left" + name, content, 1600000000);
                    MakeFile(root + "/right" + name, content, 1600000000);
                    break;
                case 3:
                    MakeFile(root + "/left" + name, content + "L", 1600000100);
                    MakeFile(root + "/right" + name, content, 1600000000);
                    break;
                default:
                    MakeFile(root + "/left" + name, content, 1600000000);
                    MakeFile(root + "/right" + name, content + "R", 1600000200);
                }
            }
            const std::string side = d % 2 == 0 ? "/left" : "/right";
            MakeFile(root + side + folder + "/only/a.txt", "only " + std::to_string(d));
            MakeFile(root + side + folder + "/only/inner/b.txt", std::string(3000 + d, 'b'));
            MakeDir(root + side + folder + "/only/empty");
        }
        MakeFile(root + "/left/d3/big.bin", std::string((3 << 20) + 5, 'g'));
        MakeFile(root + "/left/d4/x-refused", "not taken");
        MakeFile(root + "/left/d5/y-refused/in.txt", "dropped with its folder");
        MakeFile(root + "/left/d5/y-refused/deeper/in2.txt", "dropped too");
        MakeFile(root + "/left/d5/z-after.txt", "copied after the refused folder");
    }

    struct Outcome {
        SyncResult result;
        std::vector<std::string> sent, sendFailures, received, receiveFailures, sizes, cleanUp;
        std::vector<int> positions;
        std::vector<std::string> leftTree, rightTree;
    };

    // Folders that the peer cannot list, several levels down: one on both sides, one
    // on the peer only (to be copied from there), each with a folder after it.
    static void MakeUnlistable(const std::string& root) {
        for (const char* side : {"/left", "/right"}) {
            MakeFile(root + side + "/d1/deep/l1/l2/l3/x-unlistable/f.txt", std::string("x") + side);
            MakeFile(root + side + "/d1/deep/l1/l2/l3/z/g.txt", std::string("z") + side);
        }
        MakeFile(root + "/right/d2/only2/l1/l2/y-unlistable/g.txt", "y");
        MakeFile(root + "/right/d2/only2/l1/l2/z/h.txt", "z");
    }

    static void ExpectSame(const Outcome& many, const Outcome& one) {
        EXPECT_EQ(many.result, one.result);
        EXPECT_EQ(many.sent, one.sent);
        EXPECT_EQ(many.sendFailures, one.sendFailures);
        EXPECT_EQ(many.received, one.received);
        EXPECT_EQ(many.receiveFailures, one.receiveFailures);
        EXPECT_EQ(many.sizes, one.sizes);
        EXPECT_EQ(many.cleanUp, one.cleanUp);
        EXPECT_EQ(many.positions, one.positions);
        EXPECT_EQ(many.leftTree, one.leftTree);
        EXPECT_EQ(many.rightTree, one.rightTree);
    }

    // One run of the tree under root, the right side on the in-process peer.
    Outcome RunAt(const std::string& root, unsigned depth, ConflictResolution rule,
                  unsigned listingDepth = CFolderSynchronizer::kDefaultListingDepth, bool refusingLeft = false) {
        SyncLoopbackPeer peer;
        RefusingFileSystem remote(peer.fileSystem.get());
        RefusingFileSystem wrappedLeft(leftFileSystem.get());
        IFileSystem* local = refusingLeft ? static_cast<IFileSystem*>(&wrappedLeft) : leftFileSystem.get();
        auto sync = Base::MakeSmart<MeasuringSynchronizer>();
        const std::size_t logBefore = EngineLogText().size();
        sync->set_SyncDirection(SyncBothWays);
        sync->set_ConflictResolution(rule);
        sync->set_PipelineDepth(depth);
        sync->set_ListingDepth(listingDepth);
        sync->AddFolderPair(Base::MakeSmart<CFolderPair>(
            Base::MakeSmart<CFolder>(Base::String::FromUtf8(root + "/left"), local),
            Base::MakeSmart<CFolder>(Base::String::FromUtf8(root + "/right"), &remote)));
        SyncProgressRecorder progress;
        Outcome outcome;
        outcome.result = sync->SynchronizeFolders(&progress, nullptr, local, &remote);
        auto rooted = [&](std::string text) {
            for (std::size_t at; (at = text.find(root)) != std::string::npos;)
                text.replace(at, root.size(), "ROOT");
            return text;
        };
        auto lines = [&](const Base::SmartPtr<CSyncLog::Lines>& entries) {
            std::vector<std::string> texts;
            for (const Base::String& entry : *entries)
                texts.push_back(rooted(entry.ToUtf8()));
            return texts;
        };
        for (const std::string& size : sync->sizes)
            outcome.sizes.push_back(rooted(size));
        // What the run's clean-up of earlier temporary entries entered in the process log.
        for (const std::string& line : Lines(EngineLogText().substr(logBefore)))
            for (const char* entry : {"Removed the temporary", "Cannot remove the temporary"})
                if (const std::size_t at = line.find(entry);
                    at != std::string::npos && line.find(root) != std::string::npos)
                    outcome.cleanUp.push_back(rooted(line.substr(at)));
        outcome.sent = lines(sync->get_SyncLog()->get_Sent());
        outcome.sendFailures = lines(sync->get_SyncLog()->get_SendFailures());
        outcome.received = lines(sync->get_SyncLog()->get_Received());
        outcome.receiveFailures = lines(sync->get_SyncLog()->get_ReceiveFailures());
        outcome.positions = progress.positions;
        outcome.leftTree = Manifest(root + "/left");
        outcome.rightTree = Manifest(root + "/right");
        return outcome;
    }
};

TEST_F(PipelinedSync, LeavesTheSameTreesLogAndProgressAsOneCopyAtATime) {
    for (ConflictResolution rule : {ConflictResolution::MakeCopies, ConflictResolution::UseNewest}) {
        SCOPED_TRACE(static_cast<int>(rule));
        Run("rm -rf '" + temp.Bytes("one") + "' '" + temp.Bytes("many") + "'");
        MakeTree(temp.Bytes("one"));
        MakeTree(temp.Bytes("many"));
        const Outcome one = RunAt(temp.Bytes("one"), 1, rule, 0);
        const Outcome many = RunAt(temp.Bytes("many"), 8, rule);

        EXPECT_EQ(one.result, SyncResult::SuccessWithFailures);
        ExpectSame(many, one);
        // The run did copy, and the refusals were recorded with their error.
        EXPECT_GT(one.sent.size(), 40u);
        EXPECT_GT(one.received.size(), 40u);
        ASSERT_EQ(one.sendFailures.size(), 2u);
        EXPECT_NE(one.sendFailures[0].find("x-refused"), std::string::npos);
        EXPECT_NE(one.sendFailures[1].find("y-refused"), std::string::npos);
        EXPECT_EQ(Run("find '" + temp.Path() + "' -name '.quolvex-*'"), "");
    }
}

TEST_F(PipelinedSync, AFolderTheListingsAheadCannotReadDeepInTheTreeIsLoggedAsWhenWalkedOneAtATime) {
    for (const char* name : {"one", "many"}) {
        MakeTree(temp.Bytes(name));
        MakeUnlistable(temp.Bytes(name));
    }
    const Outcome one = RunAt(temp.Bytes("one"), 1, ConflictResolution::UseNewest, 0);
    const Outcome many = RunAt(temp.Bytes("many"), 8, ConflictResolution::UseNewest);

    ExpectSame(many, one);
    // Both unlistable folders are entered, and the walk went on past them.
    auto mentions = [](const std::vector<std::string>& entries, const std::string& text) {
        return std::count_if(entries.begin(), entries.end(),
                             [&](const std::string& entry) { return entry.find(text) != std::string::npos; });
    };
    EXPECT_EQ(mentions(one.receiveFailures, "x-unlistable"), 1);
    EXPECT_EQ(mentions(one.receiveFailures, "y-unlistable"), 1);
    EXPECT_EQ(mentions(one.received, "only2/l1/l2/z/h.txt"), 1);
    EXPECT_EQ(mentions(one.sent, "x-unlistable"), 0);
    EXPECT_EQ(Run("find '" + temp.Path() + "' -name '.quolvex-*'"), "");
}

TEST_F(PipelinedSync, AReadOnlyFolderCopiedToThePeerEndsReadOnlyWithAllItsFilesAsWhenCopiedOneAtATime) {
    // The peer's file system refuses new entries in a folder once it is made
    // read-only, as it would for anyone but root.
    for (const char* name : {"one", "many"}) {
        const std::string root = temp.Bytes(name);
        MakeTree(root);
        for (int f = 0; f < 30; ++f) {
            MakeFile(root + "/left/ro/f" + std::to_string(f), std::string(100 + f, 'r'));
            MakeFile(root + "/left/ro/inner/g" + std::to_string(f), std::string(200 + f, 'i'));
        }
        MakeFile(root + "/left/ro/x-refused", "refused in a read-only folder");
        Run("chmod 0555 '" + root + "/left/ro/inner' '" + root + "/left/ro'");
    }
    const Outcome one = RunAt(temp.Bytes("one"), 1, ConflictResolution::UseNewest, 1);
    const Outcome many = RunAt(temp.Bytes("many"), 8, ConflictResolution::UseNewest);

    ExpectSame(many, one);
    for (const char* name : {"one", "many"}) {
        const std::string root = temp.Bytes(name);
        EXPECT_EQ(Run("cd '" + root + "/right/ro' && find . -type d -printf '%m %p\\n' | LC_ALL=C sort"),
                  "555 .\n555 ./inner\n");
        EXPECT_EQ(Run("find '" + root + "/right/ro' -type f | wc -l"), "60\n");
    }
    // Only the refused name failed.
    ASSERT_EQ(one.sendFailures.size(), 3u);
    EXPECT_NE(one.sendFailures[2].find("ro/x-refused"), std::string::npos);
    Run("chmod -R u+w '" + temp.Path() + "'");
}

TEST_F(PipelinedSync, TheEstimateMeasuresAndCleansUpFoldersOnOneSideAsWithNoListingsAhead) {
    // Trees on one side only, several levels deep, on either side, with temporary
    // entries left by earlier runs (old and recent, files and folders) and a folder
    // the peer cannot list. Both trees get the same times, so that they compare equal.
    const std::time_t recent = std::time(nullptr);
    for (const char* name : {"one", "many"}) {
        const std::string root = temp.Bytes(name);
        MakeTree(root);
        for (const std::string side : {"/left", "/right"})
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 3; ++b) {
                    const std::string folder = root + side + "/d7/solo" + side.substr(1) + "/a" + std::to_string(a) +
                                               "/b" + std::to_string(b);
                    MakeFile(folder + "/f.txt", std::string(10 * a + b + 1, 'm'));
                    MakeFile(folder + "/c/g.txt", std::string(100 * b + a + 1, 'n'));
                    MakeFile(folder + "/.quolvex-0000000000000000-00000000000000a" + std::to_string(b) + ".part", "old",
                             1500000000 + a);
                    MakeFile(folder + "/.quolvex-1000000000000000-00000000000000a" + std::to_string(b) + ".part/in", "old folder");
                    MakeFile(folder + "/.quolvex-2000000000000000-00000000000000a" + std::to_string(b) + ".part", "recent", recent);
                }
        MakeFile(root + "/right/d7/soloright/a2/b1/c/x-unlistable/h.txt", "not measured");
        MakeFile(root + "/right/d7/soloright/a2/b1/c/z/h.txt", "measured");
        Run("cd '" + root + "' && find . -name '.quolvex-1*' -exec touch -h -d @1500000000 {} +");
    }
    const Outcome one = RunAt(temp.Bytes("one"), 1, ConflictResolution::UseNewest, 0, true);
    const Outcome many = RunAt(temp.Bytes("many"), 8, ConflictResolution::UseNewest,
                               CFolderSynchronizer::kDefaultListingDepth, true);

    ExpectSame(many, one);
    auto count = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // Every one-sided folder was measured, the unlistable one as empty.
    EXPECT_EQ(count(one.sizes, "/d7/sololeft/a"), 4 * (1 + 3 * 2));
    EXPECT_EQ(count(one.sizes, "/d7/soloright/a2/b1/c/x-unlistable 0"), 1);
    EXPECT_EQ(count(one.sizes, "/d7/soloright/a2/b1/c/z 8"), 1);
    // This side's old temporary entries went, the recent ones stayed (the peer never
    // shows its own).
    EXPECT_EQ(count(one.cleanUp, "Removed"), 2 * 4 * 3);
    EXPECT_EQ(Run("find '" + temp.Path() + "/one/left' '" + temp.Path() + "/many/left' -name '.quolvex-[01]*'"), "");
    EXPECT_EQ(Run("find '" + temp.Path() + "/one/left' -name '.quolvex-2*' | wc -l"), "12\n");
}

TEST_F(PipelinedSync, ACancellationWithManyListingsInFlightStopsReadingThem) {
    for (int d = 0; d < 30; ++d)
        for (int s = 0; s < 10; ++s)
            for (const std::string& side : {left, right})
                MakeFile(side + "/d" + std::to_string(d) + "/s" + std::to_string(s) + "/f", side);
    const std::vector<std::string> before = Manifest(right);
    SyncLoopbackPeer peer;
    RefusingFileSystem remote(peer.fileSystem.get());
    remote.listingDelayMs = 5;
    remote.cancelAfterListings = 100;
    struct Cancel : Platform::ICanceled {
        explicit Cancel(std::atomic<int>& flag) : flag(flag) {}
        int IsCanceled() override { return flag.load(); }
        std::atomic<int>& flag;
    } cancel(remote.canceled);
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, &remote);
    EXPECT_EQ(RunSync(lastSync, &cancel, nullptr, &remote), SyncResult::Canceled);

    // At most the listings being read when it came were finished (two calls each).
    EXPECT_LE(remote.listingsAfterCancel.load(), 2 * static_cast<int>(CFolderSynchronizer::kDefaultListingDepth));
    EXPECT_LT(remote.listings.load(), 400);
    EXPECT_EQ(Manifest(right), before);
    EXPECT_EQ(lastSync->get_SyncLog()->get_Sent()->get_Count(), 0);
}

TEST_F(PipelinedSync, ACancelledRunStopsAndLeavesOnlyWholeCopies) {
    // Several times more files than the pipeline takes in before the first is recorded
    // (four steps per copy in flight), so that the cancel lands while most are to come.
    const unsigned total = 12 * CFolderSynchronizer::kDefaultPipelineDepth;
    for (unsigned i = 0; i < total; ++i)
        MakeFile(left + "/d" + std::to_string(i / 40) + "/f" + std::to_string(i % 40),
                 std::string(2000 + i % 40, 'c'));
    SyncLoopbackPeer peer;
    // Cancels once a tenth of the bytes are reported copied.
    struct CancelPartWay : SyncProgressRecorder, Platform::ICanceled {
        void SetPosition(int position) override {
            SyncProgressRecorder::SetPosition(position);
            if (position >= 40)
                stop = 1;
        }
        int IsCanceled() override { return stop.load(); }
        std::atomic<int> stop {0};
    } cancel;
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, peer.fileSystem.get());
    EXPECT_EQ(RunSync(lastSync, &cancel, nullptr, peer.fileSystem.get(), &cancel), SyncResult::Canceled);

    const auto copied = SentPaths();
    EXPECT_GT(copied.size(), 0u);
    EXPECT_LT(copied.size(), total);
    EXPECT_EQ(Run("cd '" + right + "' && find . -type f | sed 's|^./||' | LC_ALL=C sort | wc -l"),
              std::to_string(copied.size()) + "\n");
    for (const std::string& path : copied)
        EXPECT_EQ(Read(right + "/" + path), Read(left + "/" + path)) << path;
    EXPECT_EQ(Run("find '" + temp.Path() + "' -name '.quolvex-*'"), "");
}

TEST_F(PipelinedSync, APeerLostInTheMiddleLeavesNothingHalfMadeAndLogsWhatWasDone) {
    for (int d = 0; d < 10; ++d)
        for (int f = 0; f < 20; ++f)
            MakeFile(left + "/d" + std::to_string(d) + "/f" + std::to_string(f), std::string(3000 + f, 'p'));
    auto peer = std::make_unique<SyncLoopbackPeer>();
    RefusingFileSystem remote(peer->fileSystem.get());
    remote.channel = peer->client.get();
    remote.cutAfter = 900; // well into the copies of d1..d9
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, &remote);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &remote), SyncResult::ConnectionLost);
    peer.reset(); // the peer's server deletes what it created and still held open

    const auto copied = SentPaths();
    EXPECT_GT(copied.size(), 0u);
    EXPECT_LT(copied.size(), 200u);
    for (const std::string& path : copied)
        EXPECT_EQ(Read(right + "/" + path), Read(left + "/" + path)) << path;
    // Every file under a real name at the peer is in the log, and no temporary file is
    // left: the peer deletes those it made, closed or not, when the link goes.
    EXPECT_EQ(Run("cd '" + right + "' && find . -type f ! -name '.quolvex-*' | wc -l"),
              std::to_string(copied.size()) + "\n");
    EXPECT_EQ(Run("find '" + temp.Path() + "' -name '.quolvex-*'"), "");
}

} // namespace
} // namespace ZelvioLibTests
