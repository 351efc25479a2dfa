// The file window's copies and moves onto a stick that fails them: an ext4 stick that
// turns read-only in the middle of the batch (mounted errors=remount-ro, another
// program's sync aborting its journal), an ext2 stick whose device stops taking file data
// but stays writable, an exFAT stick through its FUSE driver whose device fails at
// writeback. Some names there hold the user's earlier versions, which the batch replaces.
// The batch runs in a process that ends with it (the window closed before the stick is
// repaired); the stick is then repaired and the program starts again. What tells the
// truth comes from outside: every name must hold its source's bytes or the user's own
// earlier version (never zeros; where the user had a file, it is at its name or in the
// Trash), the counts the
// batch told must be what the repaired stick holds, and a move must have deleted no source
// whose copy the stick lacks.
#include "EndedProcess.h"
#include "FileOperationFixture.h"
#include "ForcedFlush.h"
#include "SyncLoopbackPeer.h"
#include "VolumeContents.h"

#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CUnconfirmedCopies.h"
#include "zelviolib/operations/CCopyFileOperation.h"
#include "zelviolib/operations/CFileOperationsProcessor.h"
#include "zelviolib/operations/CMoveFileOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

namespace fs = std::filesystem;
using Volume = PrivateMounts::Volume;

constexpr int kFiles = 6;
constexpr std::size_t kFileBytes = 2 << 20;
// The names that hold a version of the user's before the batch.
bool HadVersion(int i) { return i == 1 || i == 4; }
std::string EarlierVersion(int i) { return "the user's own f" + std::to_string(i); }

enum class Road { ThisPc, ThePeer };
enum class Kind { Copy, Move };
// How the user answers the error prompts: Skip, or Try Again once and then Skip.
enum class Answers { Skip, TryAgainFirst };

// How the stick fails.
struct Stick {
    const char* what;
    Volume volume;
    const char* options;
    std::size_t room;  // what its device takes once the batch begins
    int forcedAfter;   // another program syncs it once this many copies stand at their names (0: never)
};

// What the batch in the ended process told.
struct Told {
    std::uint64_t reached = 0;
    std::uint64_t notReached = 0;
    std::uint64_t notCopied = 0;
    int left = 0;      // copies at their names still to be taken back when the batch ended
    int leftShown = 0; // of those, the ones the destination's file system shows as files
    std::vector<std::string> questions;
    std::vector<std::string> boxes;
};

class FileWindowOnAFailingStick : public FileOperationTest {
protected:
    void SetUp() override {
        FileOperationTest::SetUp();
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        for (const std::string& folder : {backing, stick, sources})
            fs::create_directories(folder);
        if (!mounts.Tmpfs(backing, "128m")) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount a tmpfs";
            GTEST_SKIP() << "cannot mount a tmpfs";
        }
        std::mt19937 random(11);
        for (int i = 0; i < kFiles; ++i) {
            std::string bytes(kFileBytes, '\0');
            for (char& byte : bytes)
                byte = static_cast<char>(random());
            source_.push_back(bytes);
        }
    }

    // A fresh stick with the folder S holding the user's earlier versions, whose device
    // takes `room` bytes more; the sources written anew.
    void MakeStick(const Stick& s) {
        ::umount2(stick.c_str(), MNT_DETACH);
        ::unlink(image.c_str());
        ASSERT_EQ(::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, "size=128m"), 0);
        ASSERT_TRUE(mounts.Image(s.volume, image, stick, s.options)) << mounts.Told();
        fs::create_directories(folder);
        for (int i = 0; i < kFiles; ++i) {
            Write(sources + "/f" + std::to_string(i), source_[i]);
            if (HadVersion(i)) {
                // Saved by the user long before the batch.
                const std::string version = folder + "/f" + std::to_string(i);
                Write(version, EarlierVersion(i));
                const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, version.c_str(), times, 0), 0);
            }
        }
        ASSERT_TRUE(PrivateMounts::SyncVolume(folder));
        struct statvfs backed {};
        ASSERT_EQ(::statvfs(backing.c_str(), &backed), 0);
        const std::size_t used = (backed.f_blocks - backed.f_bfree) * backed.f_frsize;
        const std::string size = "size=" + std::to_string((used + s.room) >> 10) + "k";
        ASSERT_EQ(::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, size.c_str()), 0) << size;
    }
    // Room for the image again, checked and mounted anew from what reached its device.
    void Repair(const Stick& s) {
        ::umount2(stick.c_str(), MNT_DETACH);
        ASSERT_EQ(::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, "size=128m"), 0);
        const std::string check = s.volume == Volume::Exfat ? "fsck.exfat -y" : "e2fsck -fy";
        std::system((check + " '" + image + "' >/dev/null 2>&1; true").c_str());
        ASSERT_TRUE(mounts.MountAgain(s.volume, image, stick, PrivateMounts::Device::AsItComes)) << mounts.Told();
    }

    // The batch as the file window runs it, one operation a file, in a process that ends
    // with it: overwrite questions answered Yes, error prompts Skip.
    Told RunThatEnds(const Stick& s, Road road, Kind kind, Answers answers) {
        const std::string said = temp.Bytes("told");
        ExitOfEndedProcess(state, [&] {
            std::optional<ForcedFlush> forced;
            if (s.forcedAfter > 0)
                forced.emplace(folder, s.forcedAfter);
            std::unique_ptr<SyncLoopbackPeer> peer;
            if (road == Road::ThePeer)
                peer = std::make_unique<SyncLoopbackPeer>();
            IFileSystem* there = road == Road::ThisPc ? static_cast<IFileSystem*>(fs.get()) : peer->fileSystem.get();
            auto dest = Base::MakeSmart<CFolder>(Base::String::FromUtf8(folder), there);
            auto processor = Base::MakeSmart<CFileOperationsProcessor>();
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "f" + std::to_string(i);
                const Base::SmartPtr<CFileInfo> info = Info(sources + "/" + name);
                if (kind == Kind::Copy)
                    processor->Add(Base::MakeSmart<CCopyFileOperation>(Folder("sources"), info, dest));
                else
                    processor->Add(Base::MakeSmart<CMoveFileOperation>(Folder("sources"), info, dest,
                                                                       Base::String::FromUtf8(name)));
            }
            auto handler = Base::MakeSmart<ScriptedHandler>();
            handler->answers.assign(16, Yes);
            for (int i = 0; i < 16; ++i)
                handler->actions.push_back(answers == Answers::TryAgainFirst && i % 2 == 0 ? ErrorActionRetry
                                                                                            : ErrorActionSkip);
            processor->Run(nullptr, nullptr, handler);
            std::ofstream out(said);
            const CopyAccount& account = processor->get_Account();
            // A copy its stick would not let go of yet is no file of the user's to show.
            int left = 0;
            int leftShown = 0;
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = folder + "/f" + std::to_string(i);
                struct statx status {};
                if (::statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &status) != 0 ||
                    !CUnconfirmedCopies::Instance().IsLeft(FileIdentity::Of(status)))
                    continue;
                ++left;
                leftShown += there->FileExists(Base::String::FromUtf8(name)) ? 1 : 0;
            }
            out << account.reached.files << " " << account.notReached.files << " " << account.notCopied.files << " "
                << left << " " << leftShown << "\n";
            const auto lines = [&out](const char* kind, std::vector<std::u16string> texts) {
                for (std::u16string& text : texts) {
                    std::replace(text.begin(), text.end(), u'\n', u' ');
                    out << kind << " " << Base::String(text.c_str()).ToUtf8() << "\n";
                }
            };
            lines("question", handler->questions);
            lines("box", handler->errors);
            return 0;
        });
        Told told;
        std::istringstream lines(Read(said));
        lines >> told.reached >> told.notReached >> told.notCopied >> told.left >> told.leftShown;
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line))
            (line.rfind("question ", 0) == 0 ? told.questions : told.boxes).push_back(line.substr(line.find(' ') + 1));
        return told;
    }

    // The files of the sources at the stick's names, after the batch.
    std::uint64_t CheckNames() {
        const std::vector<std::string> trashed =
            VolumeContents::Trashed({stick + "/.Trash-" + std::to_string(::geteuid()), dataHome.Path() + "/Trash"});
        std::uint64_t whole = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = folder + "/f" + std::to_string(i);
            if (Exists(name) && Read(name) == source_[i]) {
                ++whole;
                continue;
            }
            // The user's version is back at its name where the copy proved the program's own;
            // elsewhere it stays in the Trash, the name left empty.
            if (HadVersion(i) && Exists(name))
                EXPECT_EQ(Read(name), EarlierVersion(i)) << name << " holds neither its source nor the user's version";
            else if (HadVersion(i))
                EXPECT_EQ(std::count(trashed.begin(), trashed.end(), EarlierVersion(i)), 1)
                    << name << " is empty and the user's version is not in the Trash";
            else
                EXPECT_FALSE(Exists(name)) << name << " holds what is not its source (" << Read(name).size()
                                           << " bytes)";
        }
        return whole;
    }

    const std::string backing = temp.Bytes("backing");
    const std::string image = backing + "/stick.img";
    const std::string stick = temp.Bytes("stick");
    const std::string folder = stick + "/S";
    const std::string sources = temp.Bytes("sources");
    const std::string state = temp.Bytes("state");
    PrivateMounts mounts;
    std::vector<std::string> source_;
};

TEST_F(FileWindowOnAFailingStick, NothingToldFailedStaysAtANameAndTheCountsAreWhatTheStickHolds) {
    const Stick sticks[] = {
        {"ext4 turned read-only in the third copy", Volume::Ext4, "errors=remount-ro", 5 * kFileBytes / 2, 2},
        {"ext2 taking no more file data", Volume::Ext2, "", 1 << 20, 0},
        {"ext2 taking no more file data in the fourth copy", Volume::Ext2, "", 7 * kFileBytes / 2, 0},
        {"exFAT failing at writeback", Volume::Exfat, "", 3 << 20, 0},
    };
    for (const Stick& s : sticks)
        for (const Road road : {Road::ThisPc, Road::ThePeer})
            for (const Kind kind : {Kind::Copy, Kind::Move})
                for (const Answers answers : {Answers::Skip, Answers::TryAgainFirst}) {
                    // Trying again matters where the stick refuses even the take-back.
                    if (answers == Answers::TryAgainFirst && s.volume != Volume::Ext4)
                        continue;
                    SCOPED_TRACE(std::string(s.what) + (road == Road::ThisPc ? ", on this PC" : ", on the peer") +
                                 (kind == Kind::Copy ? ", a copy" : ", a move") +
                                 (answers == Answers::Skip ? "" : ", trying again once at each error"));
                    MakeStick(s);
                    const Told told = RunThatEnds(s, road, kind, answers);
                    // Asked about the user's own files alone (again when trying again, as they
                    // still stand there): never about a copy of the batch's.
                    std::set<std::string> asked;
                    for (const std::string& question : told.questions)
                        for (int i = 0; i < kFiles; ++i)
                            if (question.find("/f" + std::to_string(i) + " (on ") != std::string::npos)
                                asked.insert("f" + std::to_string(i));
                    EXPECT_EQ(asked, (std::set<std::string> {"f1", "f4"})) << told.questions.size() << " questions";
                    EXPECT_EQ(told.reached + told.notReached + told.notCopied, static_cast<std::uint64_t>(kFiles));
                    EXPECT_EQ(told.leftShown, 0) << "of " << told.left << " copies left to take back";
                    EXPECT_LT(told.reached, static_cast<std::uint64_t>(kFiles)) << "the stick took every copy";
                    // The program started again before the stick is repaired: what it cannot take
                    // back yet is no file of the user's to show (read from the kernel's cache, a
                    // copy the stick lacks still reads as its source).
                    if (s.volume == Volume::Ext4) {
                        CAbandonedSteps::RemoveAbandoned(state);
                        std::uint64_t shown = 0;
                        for (int i = 0; i < kFiles; ++i) {
                            const std::string name = folder + "/f" + std::to_string(i);
                            shown += fs->FileExists(Base::String::FromUtf8(name)) && Read(name) == source_[i] ? 1 : 0;
                        }
                        EXPECT_LE(shown, told.reached) << "a copy the stick did not take is shown after a restart";
                    }
                    Repair(s);
                    // The next start.
                    CAbandonedSteps::RemoveAbandoned(state);
                    EXPECT_EQ(CheckNames(), told.reached) << "the copies told written are not what the stick holds";
                    for (int i = 0; i < kFiles && kind == Kind::Move; ++i) {
                        const std::string name = "/f" + std::to_string(i);
                        if (!Exists(sources + name)) {
                            EXPECT_EQ(Read(folder + name), source_[i]) << name << " was moved and is not on the stick";
                        }
                    }
                    EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state))) << "a record was left";
                    for (const std::string& box : told.boxes)
                        EXPECT_EQ(box.find("keep their names"), std::string::npos) << box;
                }
}

} // namespace
} // namespace ZelvioLibTests
