// File operations with one end on the connected PC: a peer served in this process
// over a loopback channel.
#include "FileOperationFixture.h"
#include "RemoteFixture.h"

#include "zelviolib/CCopyFileOperation.h"
#include "zelviolib/CCopyFileParallelOperation.h"
#include "zelviolib/CFileOperationsProcessor.h"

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

} // namespace
} // namespace ZelvioLibTests
