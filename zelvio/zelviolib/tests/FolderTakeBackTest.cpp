// What a copy takes back when it ends early is the program's own: a folder copied to
// replace a file (made under a temporary name and filled before it takes the name), the
// copies and folders a folder copy made ahead of their turn. What the program wrote and
// nobody changed since is deleted, never put into the user's Trash; only what may be
// someone else's goes to the Trash, and the item a replace was to take the place of stays
// as it was.
#include "FileOperationFixture.h"
#include "InjectedCalls.h"
#include "PrivateMounts.h"
#include "SyncFixture.h"
#include "SyncLoopbackPeer.h"

#include "zelviolib/operations/CCopyDirectoryOperation.h"
#include "zelviolib/operations/CStagedFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

template <class Fixture>
class TrashLooking : public Fixture {
protected:
    // Every file in the home Trash as "path size" (the path within the Trash's files),
    // sorted, one per line.
    std::string TrashedFiles() {
        return this->Run("cd '" + this->dataHome.Path() +
                         "/Trash/files' 2>/dev/null && find . -type f -printf '%P %s\\n' | sort");
    }
};

class FolderReplaceTakeBack : public TrashLooking<SyncFixture> {};

// Left's folder wins over right's older file of the same name; the replace ends as its
// third copy begins to be written, two copies lying whole in the folder being filled.
// A user's save into that folder at that moment is in the Trash, and nothing else is.
TEST_F(FolderReplaceTakeBack, AReplaceThatEndsEarlyTrashesOnlyWhatOthersPutInTheFolder) {
    enum class End { Cancel, Failure };
    const std::string big(3 << 20, 'b');
    for (const bool toPeer : {false, true})
        for (const End end : {End::Cancel, End::Failure})
            for (const bool userSaves : {false, true}) {
                SCOPED_TRACE(std::string(toPeer ? "to the peer, " : "on this PC, ") +
                             (end == End::Cancel ? "cancelled" : "a write failing") + (userSaves ? ", a save" : ""));
                Run("rm -rf '" + left + "'/* '" + right + "'/* '" + right + "'/.quolvex-* '" + dataHome.Path() +
                    "/Trash'");
                MakeFile(left + "/item/1.bin", big + "1", 1700000000);
                MakeFile(left + "/item/2.bin", big + "2", 1700000000);
                MakeFile(left + "/item/sub/3.bin", big + "3", 1700000000);
                MakeFile(right + "/item", "the user's file", 1500000000);
                std::mutex lock;
                std::set<std::string> written;
                std::string failing;
                CancelCountdown cancel(1 << 30);
                const InjectedCalls::WriteGuard guard([&](int fd) {
                    const std::string path = InjectedCalls::PathOf(fd);
                    if (path.rfind(right + "/.quolvex-", 0) != 0)
                        return 0;
                    std::lock_guard<std::mutex> hold(lock);
                    if (path == failing)
                        return ENOSPC;
                    if (!written.insert(path).second || written.size() != 3)
                        return 0;
                    if (userSaves)
                        Write(path.substr(0, path.find('/', right.size() + 1)) + "/letter.txt", "the user's letter");
                    if (end == End::Failure)
                        return failing = path, ENOSPC;
                    cancel.left = 0;
                    return 0;
                });
                std::unique_ptr<SyncLoopbackPeer> peer;
                IFileSystem* rightFs = nullptr;
                if (toPeer) {
                    peer = std::make_unique<SyncLoopbackPeer>();
                    rightFs = peer->fileSystem.get();
                }
                lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::UseLeft, nullptr, rightFs);
                RunSync(lastSync, &cancel, nullptr, rightFs);
                peer.reset();
                ASSERT_EQ(written.size(), 3u) << "the replace did not reach its third copy";
                EXPECT_EQ(Run("cat '" + right + "/item' 2>&1"), "the user's file") << "the replaced file stays";
                EXPECT_EQ(Run("find '" + right + "' -name '.quolvex-*'"), "");
                const std::string trashed = TrashList();
                EXPECT_EQ(trashed.empty(), !userSaves) << trashed;
                EXPECT_EQ(TrashedFiles(), userSaves ? "letter.txt 17\n" : "")
                    << "none of the program's copies";
            }
}

class FolderCopyTakeBack : public TrashLooking<FileOperationTest> {};

// A folder copy with files in flight, merging into a folder of the user's, ends early:
// the copies and folders it made ahead of their turn are taken back without the Trash,
// the user's file stays, and every copy left is whole.
TEST_F(FolderCopyTakeBack, ACopyThatEndsEarlyTakesBackWhatItMadeAheadWithoutTheTrash) {
    enum class End { Cancel, Failure };
    for (int folder = 0; folder < 6; ++folder)
        for (int file = 0; file < 30; ++file) {
            const std::string path = "src/tree/d" + std::to_string(folder) + "/f" + std::to_string(file);
            ASSERT_EQ(Run("mkdir -p \"$(dirname '" + temp.Bytes(path) + "')\" && head -c 5000 /dev/urandom > '" +
                          temp.Bytes(path) + "' && echo ok"),
                      "ok\n");
        }
    Write(temp.Bytes("src/tree/d1/broken"), "cannot be read");
    for (const End end : {End::Cancel, End::Failure}) {
        SCOPED_TRACE(end == End::Cancel ? "cancelled" : "a file that cannot be opened");
        Run("rm -rf '" + temp.Bytes("out") + "' '" + dataHome.Path() + "/Trash'");
        ASSERT_EQ(Run("mkdir -p '" + temp.Bytes("out/tree") + "' && echo mine > '" + temp.Bytes("out/tree/keep.txt") +
                      "' && echo ok"),
                  "ok\n");
        auto cancel = Base::MakeSmart<CancelFlag>();
        auto progress = Base::MakeSmart<RecordingProgress>();
        if (end == End::Cancel)
            progress->onTick = [&](std::uint64_t) {
                if (progress->ticks == 40)
                    cancel->flag = 1;
            };
        const InjectedCalls::OpenGuard guard([&](int, const char* path, int) {
            const std::size_t length = std::strlen(path);
            return end == End::Failure && length >= 6 && std::strcmp(path + length - 6, "broken") == 0 ? EACCES : 0;
        });
        auto copy = Base::MakeSmart<CCopyDirectoryOperation>(Folder("src"), u"tree", Folder("out"));
        copy->set_PipelineDepth(8);
        auto handler = Base::MakeSmart<ScriptedHandler>();
        handler->answers = {Yes}; // merge
        EXPECT_EQ(copy->Execute(progress, cancel, handler), Canceled);
        EXPECT_EQ(TrashList(), "");
        EXPECT_EQ(Read(temp.Bytes("out/tree/keep.txt")), "mine\n");
        EXPECT_EQ(Run("cd '" + temp.Bytes("out") + "' && find tree -type f ! -name keep.txt | while read f; do cmp -s "
                      "\"$f\" '" + temp.Bytes("src") + "/'\"$f\" || echo \"$f\"; done"),
                  "")
            << "copies left are whole";
        EXPECT_EQ(Run("find '" + temp.Bytes("out") + "' -name '.quolvex-*'"), "");
        EXPECT_LT(std::stoi(Run("find '" + temp.Bytes("out/tree") + "' -type f | wc -l")), 181) << "ended early";
    }
}

// The program's copies, filled into folders it made and put in place ahead of their
// turn, as a folder copy that ended early takes them back.
void MakeCopies(CLocalFileSystem& local, const std::string& made) {
    local.BeginCopiesAhead();
    ASSERT_TRUE(local.CreateFolder(Base::String::FromUtf8(made)));
    ASSERT_TRUE(local.CreateFolder(Base::String::FromUtf8(made + "/sub")));
    for (const char* name : {"1.bin", "2.bin", "sub/3.bin"}) {
        CStagedFile staged(&local, Base::String::FromUtf8(made + "/" + name));
        const HANDLE handle = staged.Create(0);
        DWORD written = 0;
        const std::string bytes(10000, 'c');
        ASSERT_TRUE(local.WriteFile_(handle, bytes.data(), 10000, &written));
        ASSERT_TRUE(local.CloseFile(handle));
        ASSERT_EQ(staged.Commit(0, CStagedFile::Placing::Ahead), 0u);
    }
}

struct Operation : CFileOperation {
    using CFileOperation::TakeBack;
};

// A user who acts on a folder the program takes back (as a copy that ended early does)
// loses nothing: what the user put there or changed goes to the Trash, whole, under its
// own name; only the program's copies as it wrote them are deleted, and its folders
// once they are empty.
TEST_F(FolderCopyTakeBack, WhatAUserDidInAFolderBeingTakenBackIsKept) {
    class ActsAtTheRemoval : public CLocalFileSystem {
    public:
        std::function<void()> act;

    protected:
        int BeforeStep(Step step) override {
            if (step == Step::Unlink && act)
                std::exchange(act, nullptr)();
            return 0;
        }
    };
    enum class When { AtTheStart, WhileItsInsidesGo };
    const struct {
        const char* name;
        When when;
        const char* act; // a shell command run in the folder being taken back
        const char* trashed;
        const char* left; // what is left in out but the user's mine.txt, listed whole
    } cases[] = {
        {"nothing", When::AtTheStart, "true", "", ""},
        {"a file saved into a folder made inside", When::AtTheStart, "echo letter > sub/letter.txt",
         "letter.txt 7\n", ""},
        {"a copy changed since", When::AtTheStart, "printf more >> 1.bin", "1.bin 10004\n", ""},
        {"a hard link made to a copy", When::AtTheStart, "ln 1.bin ../kept.bin", "1.bin 10000\n", "kept.bin\n"},
        {"a file moved in under a copy's name", When::AtTheStart, "mv ../mine.txt 2.bin", "2.bin 5\n", ""},
        {"a folder of the user's moved in", When::AtTheStart, "mkdir photos && echo jpg > photos/p.jpg",
         "photos/p.jpg 4\n", ""},
        // Renamed, the folder is the user's to keep; what was taken back before that
        // (through the folder's descriptor) is gone, nothing else is.
        {"the folder renamed", When::WhileItsInsidesGo, "mv \"$PWD\" ../renamed", "", "renamed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run("rm -rf '" + temp.Bytes("out") + "' '" + dataHome.Path() + "/Trash'");
        MakeFolder(temp.Bytes("out"));
        Write(temp.Bytes("out/mine.txt"), "mine\n");
        const auto local = Base::MakeSmart<ActsAtTheRemoval>();
        const std::string made = temp.Bytes("out/new");
        MakeCopies(*local, made);
        // The folder is acted on where it lies once the copy gave it a temporary name.
        const auto act = [&] {
            Run("cd \"$(find '" + temp.Bytes("out") + "' -maxdepth 1 -name '.quolvex-*')\" && " + c.act);
        };
        std::function<void()> inside; // run as the take-back enters the folder made inside
        std::unique_ptr<InjectedCalls::OpenGuard> guard;
        if (c.when == When::AtTheStart) {
            local->act = act;
        } else {
            inside = act;
            guard = std::make_unique<InjectedCalls::OpenGuard>([&](int, const char* path, int) {
                if (std::strcmp(path, "sub") == 0 && inside)
                    std::exchange(inside, nullptr)();
                return 0;
            });
        }
        Operation::TakeBack(local.get(), Base::String::FromUtf8(made), true);
        guard.reset();
        EXPECT_FALSE(local->act || inside) << "the user did not act";
        EXPECT_EQ(TrashedFiles(), c.trashed);
        EXPECT_EQ(Run("cd '" + temp.Bytes("out") + "' && find . -mindepth 1 ! -name mine.txt -printf '%P\\n' | sort"),
                  c.left);
    }
}

// Where a volume keeps coarse times (whole seconds on this ext4, FAT's two seconds,
// exFAT's ten milliseconds, FUSE drivers' times that the kernel may answer from a
// cache), a change time cannot tell the program's last write from one a user made just
// after it: there the copies taken back go to the Trash, each under its own name; the
// folders made for them still go.
TEST_F(FolderCopyTakeBack, CopiesOnAVolumeOfCoarseTimesGoToTheTrash) {
    using Volume = PrivateMounts::Volume;
    const Volume cases[] = {Volume::Ext4, Volume::Vfat, Volume::Exfat, Volume::Ntfs};
    if (::geteuid() != 0 && !PrivateMounts::Required())
        GTEST_SKIP() << "mounting a volume image needs root";
    PrivateMounts mounts;
    for (const Volume kind : cases) {
        SCOPED_TRACE(PrivateMounts::Name(kind));
        const std::string volume = temp.Bytes(std::string("volume-") + PrivateMounts::Name(kind));
        ::mkdir(volume.c_str(), 0755);
        if (!mounts.Image(kind, volume + ".img", volume)) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount the image: " << mounts.Told();
            GTEST_SKIP() << "cannot mount the image: " << mounts.Told();
        }
        // Made under a temporary name, as a folder that is to replace another is.
        CLocalFileSystem local;
        const Base::String made =
            CStagingNames::UnusedPath(&local, Base::String::FromUtf8(volume), CStagingNames::Kind::Part);
        MakeCopies(local, made.ToUtf8());
        EXPECT_TRUE(local.DeleteFolder(made));
        EXPECT_EQ(Run("cd '" + volume + "' && find . -mindepth 1 ! -path './.Trash*' ! -name lost+found | sort"), "");
        const std::string volumeTrash = volume + "/.Trash-" + std::to_string(::geteuid()) + "/files";
        EXPECT_EQ(Run("cd '" + volumeTrash + "' 2>/dev/null && find . -type f -printf '%P %s\\n' | sort") +
                      TrashedFiles(),
                  "1.bin 10000\n2.bin 10000\n3.bin 10000\n");
    }
}

} // namespace
} // namespace ZelvioLibTests
