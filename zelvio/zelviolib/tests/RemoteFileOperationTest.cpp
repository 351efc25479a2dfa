// File operations with one end on the connected PC: a peer served in this process
// over a loopback channel.
#include "FileOperationFixture.h"
#include "RemoteFixture.h"

#include "zelviolib/operations/CCopyDirectoryOperation.h"
#include "zelviolib/operations/CCopyFileOperation.h"
#include "zelviolib/operations/CCopyFileParallelOperation.h"
#include "zelviolib/operations/CFileOperationsProcessor.h"

#include <chrono>

namespace ZelvioLibTests {
namespace {

class RemoteFileOperation : public RemoteFixture {
protected:
    Base::SmartPtr<CFolder> Here(const std::string& name = "") {
        return Base::MakeSmart<CFolder>(Base::String::FromUtf8(name.empty() ? temp.Path() : temp.Bytes(name)),
                                        fs.get());
    }
    Base::SmartPtr<CFolder> OnThePeer(const std::string& name) {
        return Base::MakeSmart<CFolder>(temp.Text(name), remote.get());
    }
};

// Drops the connection at the first progress report.
class DroppingSink : public Platform::IProgress {
public:
    explicit DroppingSink(LoopbackChannel& channel) : channel_(channel) {}
    void Begin(int) override {}
    void SetPosition(int position) override {
        if (position > 0)
            channel_.connected = 0;
    }
    void SetText(const char16_t*) override {}
    void SetDetailText(const char16_t*) override {}
    void Finish(int) override {}

private:
    LoopbackChannel& channel_;
};

// The parallel sections write to the peer at once, each with its own handles there.
TEST_F(RemoteFileOperation, ALargeFileReachesThePeerWhole) {
    ASSERT_EQ(::mkdir(temp.Bytes("out").c_str(), 0755), 0);
    const std::uint64_t size = 104857601;
    ASSERT_TRUE(WriteLargeFile(temp.Bytes("big"), size));
    auto progress = Base::MakeSmart<RecordingProgress>();
    auto copy =
        Base::MakeSmart<CCopyFileParallelOperation>(Here(), fs->GetFileInfo(temp.Text("big")), OnThePeer("out"));
    EXPECT_EQ(copy->Execute(progress, nullptr, nullptr), Success);
    EXPECT_EQ(progress->total, size);
    EXPECT_EQ(Run("sha256sum < '" + temp.Bytes("out/big") + "'"), Run("sha256sum < '" + temp.Bytes("big") + "'"));
    EXPECT_EQ(Run("stat -c %y '" + temp.Bytes("out/big") + "'"), Run("stat -c %y '" + temp.Bytes("big") + "'"));
    EXPECT_EQ(shared->GetOpenHandleCount(), 0);
}

// A peer lost in the middle of a copy ends the batch with 0; nothing appears under the
// file's name, and the peer deletes the temporary file it was writing.
TEST_F(RemoteFileOperation, ALostPeerEndsTheBatchWithoutAPartialFile) {
    ASSERT_EQ(::mkdir(temp.Bytes("out").c_str(), 0755), 0);
    Write(temp.Bytes("source"), std::string(5 << 20, 's'));
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    processor->Add(Base::MakeSmart<CCopyFileOperation>(Here(), fs->GetFileInfo(temp.Text("source")), OnThePeer("out")));
    auto sink = Base::MakeSmart<DroppingSink>(*client);
    EXPECT_EQ(processor->Run(sink, nullptr, nullptr), 0);
    EXPECT_FALSE(Exists(temp.Bytes("out/source")));
    EXPECT_EQ(fs->GetOpenHandleCount(), 0) << "the source's handle here is closed";
    server->Stop(); // the peer's side of a lost connection
    EXPECT_EQ(Run("cd '" + temp.Bytes("out") + "' && find . -mindepth 1"), "");
}

// An error about a file on the peer names the peer's computer also once the peer is
// gone: the file system keeps the name it had (the file browser asks for it when it
// opens, through the same wrapper that turns a lost peer into failures).
TEST_F(RemoteFileOperation, AnErrorAfterThePeerIsGoneStillNamesItsComputer) {
    ASSERT_EQ(::mkdir(temp.Bytes("out").c_str(), 0755), 0);
    Write(temp.Bytes("source"), "payload");
    ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1); // location texts name the computers
    struct PlatformGuard {
        ~PlatformGuard() { Platform::CPlatform::UninitializePlatform(); }
    } platformGuard;
    Base::SmartPtr<IFileSystem> there(new CExceptionlessFileSystem(remote.get()));
    const Base::String peerName = there->GetComputerName();
    ASSERT_FALSE(peerName.IsNullOrEmpty());
    client->connected = 0;
    EXPECT_EQ(there->GetComputerName(), peerName);
    auto handler = Base::MakeSmart<ScriptedHandler>();
    auto copy = Base::MakeSmart<CCopyFileOperation>(Here(), fs->GetFileInfo(temp.Text("source")),
                                                    Base::MakeSmart<CFolder>(temp.Text("out"), there.get()));
    EXPECT_EQ(copy->Execute(Base::MakeSmart<RecordingProgress>(), nullptr, handler), Canceled);
    ASSERT_EQ(handler->prompts.size(), 1u);
    const std::u16string expected(Base::String::Format(u"Error copying '%s (on %s)'\n to '%s (on %s)'",
                                                       temp.Text("source"), fs->GetComputerName(),
                                                       temp.Text("out/source"), peerName)
                                      .View());
    EXPECT_EQ(handler->prompts[0].substr(0, expected.size()), expected);
    EXPECT_FALSE(Exists(temp.Bytes("out/source")));
}

// ---- Folder copies with several files in flight ----

// This PC's file system, on which opening the file at the end of a path for reading
// fails with "access denied" (the tests run as root, who reads any file).
class UnreadableFileSystem : public CExceptionlessFileSystem {
public:
    UnreadableFileSystem(IFileSystem* local, std::u16string pathEnd)
        : CExceptionlessFileSystem(local), suffix(u"/" + std::move(pathEnd)) {}

    HANDLE CreateFile_(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        const std::u16string_view text(path);
        if (access == GENERIC_READ && text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
            failed_ = true;
            return INVALID_HANDLE_VALUE;
        }
        return CExceptionlessFileSystem::CreateFile_(path, access, share, disposition, flags);
    }
    DWORD GetLastError() override {
        if (failed_) {
            failed_ = false;
            return ERROR_ACCESS_DENIED;
        }
        return CExceptionlessFileSystem::GetLastError();
    }

private:
    const std::u16string suffix;
    static inline thread_local bool failed_ = false;
};

// What a folder copy did, with the destination's path written as "<dest>".
struct FolderCopyOutcome {
    OpResult result = Failed;
    std::vector<std::u16string> questions, prompts, errors, texts;
    std::vector<int> promptCodes;
    std::uint64_t total = 0;
    int ticks = 0;
};

class FolderCopy : public RemoteFileOperation {
protected:
    void SetUp() override {
        RemoteFileOperation::SetUp();
        ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1); // location texts name the computers
        // 31 folders of 10 files of 1 to 8 KiB, an empty file, two files of more than
        // one block, and hidden files.
        ASSERT_EQ(Run(Python() + " - '" + temp.Bytes("tree") + "' <<'EOF'\n"
                                 "import os, random, sys\n"
                                 "random.seed(7)\n"
                                 "root = sys.argv[1]\n"
                                 "folders = [''] + ['d%d' % i for i in range(10)] +"
                                 " ['d%d/s%d' % (i, j) for i in range(10) for j in range(2)]\n"
                                 "for f in folders:\n"
                                 "    os.makedirs(os.path.join(root, f), exist_ok=True)\n"
                                 "    for n in range(10):\n"
                                 "        with open(os.path.join(root, f, 'f%d' % n), 'wb') as out:\n"
                                 "            out.write(random.randbytes(random.randint(1024, 8192)))\n"
                                 "open(os.path.join(root, 'd5', 'empty'), 'wb').close()\n"
                                 "open(os.path.join(root, 'd6', '.hidden'), 'wb').write(b'h')\n"
                                 "for big in ('d2/big', 'd7/s1/big'):\n"
                                 "    open(os.path.join(root, big), 'wb').write(random.randbytes(1536 * 1024))\n"
                                 "print('ok')\n"
                                 "EOF"),
                  "ok\n");
        local = Base::MakeSmart<UnreadableFileSystem>(fs.get(), u"d4/f2");
    }
    void TearDown() override {
        Platform::CPlatform::UninitializePlatform();
        RemoteFileOperation::TearDown();
    }

    // A destination where some of the tree already is: folders to merge with, files
    // to overwrite (or not), and a folder where the tree has the file d3/f5.
    void MakeDestination(const std::string& out) {
        ASSERT_EQ(Run("mkdir -p '" + temp.Bytes(out) + "/tree/d1' '" + temp.Bytes(out) + "/tree/d2/s0' '" +
                      temp.Bytes(out) + "/tree/d3/f5' && cd '" + temp.Bytes(out) +
                      "/tree' && echo old > d1/f0 && echo old > d1/f3 && echo old > d2/s0/f1 && echo old > f9 && "
                      "echo ok"),
                  "ok\n");
    }

    Base::SmartPtr<CFolder> Side(bool peer, const std::string& name) {
        return Base::MakeSmart<CFolder>(name.empty() ? temp.Text() : temp.Text(name),
                                        peer ? static_cast<IFileSystem*>(remote.get()) : local.get());
    }

    static void Replace(std::u16string& text, const std::u16string& from, const std::u16string& to) {
        for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    void Normalise(std::vector<std::u16string>& texts, const std::string& out) {
        const Base::String path = temp.Text(out);
        for (std::u16string& text : texts)
            Replace(text, std::u16string(path.View()), u"<dest>");
    }

    // Copies tree to out/tree (a peer's folder when toPeer, else from the peer's)
    // depth files at a time, with a script of answers: every third question is
    // answered No, every error prompt with errorAction.
    FolderCopyOutcome CopyTree(bool toPeer, unsigned depth, const std::string& out, int errorAction) {
        auto handler = Base::MakeSmart<ScriptedHandler>();
        for (int i = 0; i < 30; ++i) {
            handler->answers.push_back(i % 3 == 2 ? No : Yes);
            handler->actions.push_back(errorAction);
        }
        auto progress = Base::MakeSmart<RecordingProgress>();
        auto copy = Base::MakeSmart<CCopyDirectoryOperation>(Side(!toPeer, ""), u"tree", Side(toPeer, out));
        copy->set_PipelineDepth(depth);
        FolderCopyOutcome outcome;
        outcome.result = copy->Execute(progress, nullptr, handler);
        outcome.questions = handler->questions;
        outcome.prompts = handler->prompts;
        outcome.errors = handler->errors;
        outcome.promptCodes = handler->promptCodes;
        outcome.texts = progress->texts;
        outcome.total = progress->total;
        outcome.ticks = progress->ticks;
        for (auto* texts : {&outcome.questions, &outcome.prompts, &outcome.errors, &outcome.texts})
            Normalise(*texts, out);
        return outcome;
    }

    // Every entry under the test's folders with a staging name (on this PC and the
    // peer alike, both being here).
    std::string StagedLeftovers() { return Run("find '" + temp.Path() + "' -name '.quolvex-*'"); }
    // The files under out/tree that differ from their source in tree.
    std::string Differing(const std::string& out) {
        return Run("cd '" + temp.Bytes(out) + "/tree' && find . -type f | while read -r f; do cmp -s \"$f\" '" +
                   temp.Bytes("tree") + "'/\"$f\" || echo \"$f\"; done");
    }
    std::string Count(const std::string& folder, const char* type) {
        return Run("find '" + temp.Bytes(folder) + "' -type " + type + " | wc -l");
    }

    // Copies the tree to or from the peer, which is lost at the first progress report;
    // the batch ends, what arrived is whole and neither side keeps a temporary file
    // (the peer deletes the copies it was holding under temporary names).
    void LoseThePeerWhileCopying(bool toPeer) {
        ASSERT_EQ(::mkdir(temp.Bytes("out").c_str(), 0755), 0);
        auto processor = Base::MakeSmart<CFileOperationsProcessor>();
        auto copy = Base::MakeSmart<CCopyDirectoryOperation>(Side(!toPeer, ""), u"tree", Side(toPeer, "out"));
        copy->set_PipelineDepth(8);
        processor->Add(copy);
        auto sink = Base::MakeSmart<DroppingSink>(*client);
        EXPECT_EQ(processor->Run(sink, nullptr, Base::MakeSmart<ScriptedHandler>()), 0);
        EXPECT_EQ(fs->GetOpenHandleCount(), 0) << "the handles here are closed";
        server->Stop(); // the peer's side of a lost connection
        EXPECT_EQ(StagedLeftovers(), "");
        EXPECT_EQ(Differing("out"), "");
        EXPECT_LT(std::stoi(Count("out/tree", "f")), 322);
    }

    Base::SmartPtr<UnreadableFileSystem> local;
};

// Eight files in flight give what one file after another gives: the same tree, the
// same questions, prompts and progress, in the same order, to the peer and from it;
// also where the first error prompt ends the copy (the copies made ahead of it are
// taken back).
TEST_F(FolderCopy, SeveralFilesInFlightGiveWhatOneAtATimeGives) {
    for (const int errorAction : {ErrorActionSkip, ErrorActionAbort})
        for (const bool toPeer : {true, false}) {
            const std::string name = std::string(toPeer ? "to" : "from") + std::to_string(errorAction);
            SCOPED_TRACE(name);
            MakeDestination(name + "-1");
            MakeDestination(name + "-8");
            const FolderCopyOutcome alone = CopyTree(toPeer, 1, name + "-1", errorAction);
            const FolderCopyOutcome inFlight = CopyTree(toPeer, 8, name + "-8", errorAction);
            EXPECT_EQ(alone.result, errorAction == ErrorActionSkip ? Skipped : Canceled);
            EXPECT_EQ(inFlight.result, alone.result);
            EXPECT_EQ(inFlight.questions, alone.questions);
            EXPECT_EQ(inFlight.prompts, alone.prompts);
            EXPECT_EQ(inFlight.promptCodes, alone.promptCodes);
            EXPECT_EQ(inFlight.errors, alone.errors);
            EXPECT_EQ(inFlight.texts, alone.texts);
            EXPECT_EQ(inFlight.total, alone.total);
            EXPECT_EQ(inFlight.ticks, alone.ticks);
            // The script was exercised: merges, overwrites, the folder in a file's place
            // and (from this PC) the unreadable file.
            EXPECT_GE(alone.questions.size(), errorAction == ErrorActionAbort ? 3u : 6u);
            EXPECT_EQ(alone.prompts.size(), errorAction == ErrorActionAbort ? 1u : toPeer ? 2u : 1u);
            EXPECT_EQ(Run("diff -r '" + temp.Bytes(name + "-1") + "' '" + temp.Bytes(name + "-8") + "' && echo same"),
                      "same\n");
        }
    EXPECT_EQ(StagedLeftovers(), "");
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
    EXPECT_EQ(shared->GetOpenHandleCount(), 0);
}

// A cancel in the middle ends the copy at once, with only the files in flight
// finished or dropped (far fewer than the tree holds, however slow the machine): what
// was placed is whole, nothing is left under a temporary name on either side.
TEST_F(FolderCopy, ACancelEndsACopyWithFilesInFlightAtOnce) {
    for (const bool toPeer : {true, false}) {
        SCOPED_TRACE(toPeer ? "to the peer" : "from the peer");
        const std::string out = toPeer ? "to" : "from";
        ASSERT_EQ(::mkdir(temp.Bytes(out).c_str(), 0755), 0);
        auto cancel = Base::MakeSmart<CancelFlag>();
        auto progress = Base::MakeSmart<RecordingProgress>();
        progress->onTick = [&](std::uint64_t) {
            if (progress->ticks == 40)
                cancel->flag = 1;
        };
        auto copy = Base::MakeSmart<CCopyDirectoryOperation>(Side(!toPeer, ""), u"tree", Side(toPeer, out));
        copy->set_PipelineDepth(8);
        auto handler = Base::MakeSmart<ScriptedHandler>();
        handler->actions.assign(5, ErrorActionSkip);
        EXPECT_EQ(copy->Execute(progress, cancel, handler), Canceled);
        ASSERT_EQ(cancel->flag, 1);
        EXPECT_EQ(StagedLeftovers(), "");
        EXPECT_EQ(Differing(out), "");
        EXPECT_LT(std::stoi(Count(out + "/tree", "f")), 100);
    }
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
    EXPECT_EQ(shared->GetOpenHandleCount(), 0);
}

TEST_F(FolderCopy, ALostPeerLeavesNoTemporaryFileWhenCopyingToIt) { LoseThePeerWhileCopying(true); }
TEST_F(FolderCopy, ALostPeerLeavesNoTemporaryFileWhenCopyingFromIt) { LoseThePeerWhileCopying(false); }

} // namespace
} // namespace ZelvioLibTests
