#include "FileOperationFixture.h"

#include "zelviolib/operations/CCopyDirectoryOperation.h"
#include "zelviolib/operations/CCopyFileParallelOperation.h"

#include <algorithm>
#include <functional>

namespace ZelvioLibTests {
namespace {

constexpr std::uint64_t kThreshold = 104857600;

class ParallelCopy : public FileOperationTest {
protected:
    static void MakeLargeFile(const std::string& path, std::uint64_t size) {
        ASSERT_TRUE(WriteLargeFile(path, size)) << path;
    }
    // How many times the copy opened the source.
    int SourceOpens(FaultyFileSystem& faulty, const std::string& source, const std::function<void()>& copy) {
        int opens = 0;
        faulty.onCreate = [&](const std::u16string& path, DWORD disposition) {
            opens += path == Base::String::FromUtf8(source).View() && disposition == OPEN_EXISTING ? 1 : 0;
        };
        copy();
        faulty.onCreate = nullptr;
        return opens;
    }
    Base::SmartPtr<CCopyFileParallelOperation> CopyOf(const std::string& name, IFileSystem* fileSystem) {
        return Base::MakeSmart<CCopyFileParallelOperation>(Folder("", fileSystem), Info(temp.Bytes(name)),
                                                           Folder("out", fileSystem));
    }
};

TEST_F(ParallelCopy, OneByteOverTheThresholdCopiesInEightSections) {
    MakeFolder(temp.Bytes("out"));
    auto faulty = Base::MakeSmart<FaultyFileSystem>(fs.get());
    for (const std::uint64_t size : {kThreshold, kThreshold + 1, kThreshold + 7}) {
        const std::string name = "file-" + std::to_string(size);
        MakeLargeFile(temp.Bytes(name), size);
        auto progress = Base::MakeSmart<RecordingProgress>();
        faulty->seeks.clear();
        OpResult result = Failed;
        const int opens = SourceOpens(*faulty, temp.Bytes(name),
                                      [&] { result = CopyOf(name, faulty)->Execute(progress, nullptr, nullptr); });
        EXPECT_EQ(result, Success) << size;
        EXPECT_EQ(opens, size > kThreshold ? 8 : 1) << size;
        EXPECT_EQ(Sha256(temp.Bytes("out/" + name)), Sha256(temp.Bytes(name))) << size;
        EXPECT_EQ(MTime(temp.Bytes("out/" + name)), MTime(temp.Bytes(name))) << size;
        EXPECT_EQ(progress->total, size);
        EXPECT_FALSE(progress->overlapped) << "ticks reached the progress on two threads at once";
        if (size == kThreshold + 7) {
            // Sections 1 to 7 start at multiples of 13,107,200, on both sides.
            std::vector<LONGLONG> offsets;
            for (const auto& seek : faulty->seeks)
                offsets.push_back(seek.second);
            std::sort(offsets.begin(), offsets.end());
            std::vector<LONGLONG> expected;
            for (LONGLONG i = 1; i < 8; ++i)
                expected.insert(expected.end(), {i * 13107200, i * 13107200});
            EXPECT_EQ(offsets, expected);
        }
        ::unlink(temp.Bytes("out/" + name).c_str());
        ::unlink(temp.Bytes(name).c_str());
    }
    EXPECT_EQ(Listing(temp.Bytes("out")), "");
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
}

// A section that fails leaves the old destination as it was and no partial file;
// the prompt carries that section's error.
TEST_F(ParallelCopy, AFailedSectionLeavesNoPartialFile) {
    MakeFolder(temp.Bytes("out"));
    const std::uint64_t size = kThreshold + 1;
    MakeLargeFile(temp.Bytes("big"), size);
    Write(temp.Bytes("out/big"), "old version");
    auto faulty = Base::MakeSmart<FaultyFileSystem>(fs.get());
    faulty->code = ERROR_IO_DEVICE;
    // Reads on the source handle placed at section 4 fail.
    const LONGLONG section4 = static_cast<LONGLONG>(size / 8) * 4;
    HANDLE firstSeek = INVALID_HANDLE_VALUE;
    faulty->failRead = [&](HANDLE handle) {
        std::lock_guard<std::mutex> guard(faulty->lock);
        for (const auto& seek : faulty->seeks)
            if (seek.second == section4) {
                firstSeek = seek.first; // the source's seek comes before the destination's
                break;
            }
        return handle == firstSeek;
    };
    auto handler = Base::MakeSmart<ScriptedHandler>();
    handler->answers = {Yes};
    handler->actions = {ErrorActionSkip};
    auto progress = Base::MakeSmart<RecordingProgress>();
    EXPECT_EQ(CopyOf("big", faulty)->Execute(progress, nullptr, handler), Skipped);
    ASSERT_EQ(handler->promptCodes, (std::vector<int> {static_cast<int>(ERROR_IO_DEVICE)}));
    EXPECT_EQ(Read(temp.Bytes("out/big")), "old version");
    EXPECT_EQ(Listing(temp.Bytes("out")), "./big\n");
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
    // The seven other sections ran to their end.
    EXPECT_EQ(progress->total, size - size / 8);
}

TEST_F(ParallelCopy, CancellingStopsEverySection) {
    MakeFolder(temp.Bytes("out"));
    MakeLargeFile(temp.Bytes("big"), kThreshold + 1);
    auto cancel = Base::MakeSmart<CancelFlag>();
    auto progress = Base::MakeSmart<RecordingProgress>();
    // Cancelled once the sections are about to start: each of them sees it.
    progress->onText = [&](const std::u16string&) { cancel->flag = 1; };
    EXPECT_EQ(CopyOf("big", fs)->Execute(progress, cancel, nullptr), Canceled);
    EXPECT_EQ(progress->ticks, 0) << "a section went on after the cancel";
    EXPECT_EQ(Listing(temp.Bytes("out")), "");
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
}

// A cancel in the middle of a large copy, of one file or of a folder of large files:
// each section finishes at most the call it is in, so the data stops within a few MiB
// (not a large block per section, which on the cable kept copying for seconds); the
// partial copy goes, the source stays. What is counted is the bytes asked of the
// destination after the cancel, not a time.
TEST_F(ParallelCopy, CancellingMidCopyStopsTheDataWithinOneCallPerSection) {
    MakeFolder(temp.Bytes("out"));
    MakeFolder(temp.Bytes("src"));
    MakeLargeFile(temp.Bytes("src/big"), 2 * kThreshold);
    MakeLargeFile(temp.Bytes("src/second"), 2 * kThreshold);
    const std::string source = Sha256(temp.Bytes("src/big"));
    auto faulty = Base::MakeSmart<FaultyFileSystem>(fs.get());
    // What stays in the destination: nothing, or the folder the copy made, empty.
    const struct {
        const char* name;
        std::function<Base::SmartPtr<CFileOperation>()> make;
        const char* left;
    } cases[] = {
        {"one file",
         [&] {
             return Base::MakeSmart<CCopyFileParallelOperation>(Folder("src", faulty), Info(temp.Bytes("src/big")),
                                                                Folder("out", faulty));
         },
         ""},
        {"a folder",
         [&] { return Base::MakeSmart<CCopyDirectoryOperation>(Folder("", faulty), u"src", Folder("out", faulty)); },
         "./src\n"},
    };
    for (const auto& c : cases) {
        auto cancel = Base::MakeSmart<CancelFlag>();
        std::uint64_t asked = 0;
        std::uint64_t askedAtCancel = 0;
        faulty->onWrite = [&](DWORD count) {
            asked += count;
            if (cancel->flag == 0 && asked >= (40ull << 20)) {
                askedAtCancel = asked;
                cancel->flag = 1;
            }
        };
        EXPECT_EQ(c.make()->Execute(Base::MakeSmart<RecordingProgress>(), cancel, nullptr), Canceled) << c.name;
        faulty->onWrite = nullptr;
        ASSERT_NE(askedAtCancel, 0u) << c.name;
        EXPECT_LE(asked - askedAtCancel, 16ull << 20) << c.name << ": bytes written after the cancel";
        EXPECT_EQ(Listing(temp.Bytes("out")), c.left) << c.name;
        EXPECT_EQ(Sha256(temp.Bytes("src/big")), source) << c.name;
        EXPECT_EQ(fs->GetOpenHandleCount(), 0) << c.name;
    }
}

TEST_F(ParallelCopy, SectionArgumentsAreChecked) {
    MakeFolder(temp.Bytes("out"));
    Write(temp.Bytes("small"), "x");
    auto operation = CopyOf("small", fs);
    try {
        CCopyFileParallelOperation::CCopyFileSectionWorkItem item(operation, 1, 2, fs, nullptr, 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"Argument destFileSystem is NULL");
        delete e;
    }
}

} // namespace
} // namespace ZelvioLibTests
