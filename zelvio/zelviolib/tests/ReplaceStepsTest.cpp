// A replace, a move or a clean-up stopped at any step loses no version of a user's
// file: each version lies at its own name, at a place recorded before the step, or in
// the Trash, and the next start finishes or undoes the step from the record.
#include "EndedProcess.h"
#include "InjectedCalls.h"
#include "LocalFixture.h"
#include "PrivateMounts.h"
#include "StopsAtStep.h"
#include "VolumeContents.h"

#include "base/CLog.h"
#include "platform/VolumeKeys.h"
#include "zelviolib/local/records/CProcessRecords.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CSetAsides.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/remote/CPeerFileSession.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sys/sysmacros.h>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

namespace fs = std::filesystem;

using Step = StopsAtStep::Step;
constexpr std::nullopt_t kNoStop = std::nullopt;

class ReplaceSteps : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        state = temp.Bytes("state");
        folder = temp.Bytes("Documents");
        fs::create_directories(folder);
    }

    // Runs body in a child process with the test's state folder, as a process that
    // ends without cleaning up; its exit code (0: it stopped where the test said).
    int InEndedProcess(const std::function<void()>& body) {
        return ExitOfEndedProcess(state, [&] { return body(), 1; });
    }

    // The log of `starts` starts run one after the other in one process of their own.
    std::string LogOfStarts(int starts) { return VolumeContents::LogOfStarts(state, temp.Bytes("starts.log"), starts); }
    static int LinesWith(const std::string& text, const std::string& part) {
        return VolumeContents::LinesWith(text, part);
    }

    // Whether a log says something twice (its lines without their time and thread).
    static bool HasRepeatedLine(const std::string& log) {
        std::istringstream lines(log);
        std::set<std::string> said;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && !said.insert(line.substr(line.rfind('\t') + 1)).second)
                return true;
        return false;
    }

    // The names in the folder, hidden ones included.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Trashed(const std::string& name) { return Read(dataHome.Bytes("Trash/files/" + name)); }
    bool TrashIsEmpty() const {
        const std::string files = dataHome.Bytes("Trash/files");
        return !fs::exists(files) || fs::is_empty(files);
    }

    // The records in the state folder.
    std::vector<std::string> Records() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(CStepRecord::Folder(state)))
            names.push_back(entry.path().filename());
        return names;
    }
    // A set-aside name in the folder.
    std::string AsideName() const {
        return folder + "/" + CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8();
    }
    // A Trash that cannot take anything (its folder is a file), or a usable one again.
    void BreakTrash(bool broken) {
        fs::remove_all(dataHome.Bytes("Trash"));
        if (broken)
            Write(dataHome.Bytes("Trash"), "");
    }

    // A replace killed after its exchange in a home bound from a folder of a whole
    // ext4 volume that is mounted too (read-only, when so asked), then the next start.
    void OldVersionInAHomeBoundFromAWholeVolume(bool wholeReadOnly);
    // dest holds "old version", and a replace of it by "new version" is killed after
    // its exchange; the exit code of its process (0: it stopped there).
    int ReplaceKilledAfterExchange(const std::string& dest);

    std::string state;
    std::string folder;
};

int ReplaceSteps::ReplaceKilledAfterExchange(const std::string& dest) {
    Write(dest, "old version");
    return InEndedProcess([&] {
        auto local = Base::MakeSmart<StopsAtStep>(Step::Remove, 0, true);
        CopyOver(*local, dest);
    });
}

// Killed at each step of a replace, with and without the exchange: after the next
// start the name holds one version and the other is in the Trash, recorded under the
// name (trash-list reads it back), or the replace is undone; nothing is left hidden.
TEST_F(ReplaceSteps, AKillAtAnyStepLeavesEachVersionAtItsNameOrInTheTrash) {
    struct Case {
        const char* what;
        bool exchanges;
        Step stop;
        const char* atName;   // what the name holds after the next start
        const char* inTrash;  // the version in the Trash, or null
    };
    const Case cases[] = {
        {"after the exchange", true, Step::Remove, "new version", "old version"},
        {"no exchange: the old version set aside", false, Step::Place, "old version", nullptr},
        {"no exchange: the new version in place", false, Step::Remove, "new version", "old version"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dataHome.Bytes("Trash"));
        const std::string dest = folder + "/report.txt";
        Write(dest, "old version");
        ASSERT_EQ(InEndedProcess([&] {
                      auto local = Base::MakeSmart<StopsAtStep>(c.stop, 0, c.exchanges);
                      CopyOver(*local, dest);
                  }),
                  0)
            << c.what << ": never reached the step";

        CAbandonedSteps::RemoveAbandoned(state);
        EXPECT_EQ(Names(), std::vector<std::string> {"report.txt"}) << c.what;
        EXPECT_EQ(Read(dest), c.atName) << c.what;
        if (c.inTrash != nullptr) {
            EXPECT_EQ(Trashed("report.txt"), c.inTrash) << c.what;
            EXPECT_NE(TrashList().find(" " + dest + "\n"), std::string::npos) << c.what << ": " << TrashList();
        } else {
            EXPECT_TRUE(TrashIsEmpty()) << c.what;
        }
        EXPECT_TRUE(fs::is_empty(CStepRecord::Folder(state))) << c.what << ": records left";
    }
}

// Without the exchange, a step that fails undoes the replace: both versions stay as
// they were, and nothing stays recorded.
TEST_F(ReplaceSteps, AFailedStepWithoutTheExchangeLeavesBothAsTheyWere) {
    for (const Step failing : {Step::SetAside, Step::Place, Step::Remove}) {
        const std::string dest = folder + "/report.txt";
        const std::string from = folder + "/incoming";
        Write(dest, "old version");
        Write(from, "new version");
        auto local = Base::MakeSmart<StopsAtStep>(failing, EACCES, false);
        EXPECT_FALSE(local->ReplaceFile(Base::String::FromUtf8(from), Base::String::FromUtf8(dest)));
        EXPECT_EQ(local->GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Names(), (std::vector<std::string> {"incoming", "report.txt"}));
        EXPECT_EQ(Read(dest), "old version");
        EXPECT_EQ(Read(from), "new version");
        EXPECT_TRUE(TrashIsEmpty());
        fs::remove(from);
    }
    // And without a failure it replaces, the old version to the Trash.
    Write(folder + "/incoming", "new version");
    auto local = Base::MakeSmart<StopsAtStep>(kNoStop, 0, false);
    EXPECT_TRUE(local->ReplaceFile(Base::String::FromUtf8(folder + "/incoming"),
                                   Base::String::FromUtf8(folder + "/report.txt")));
    EXPECT_EQ(Names(), std::vector<std::string> {"report.txt"});
    EXPECT_EQ(Read(folder + "/report.txt"), "new version");
    EXPECT_EQ(Trashed("report.txt"), "old version");
}

// A file replaced by itself (the same path, a hard link, a path through a linked
// folder) stays at its name: nothing goes to the Trash.
TEST_F(ReplaceSteps, AFileReplacedByItselfStaysAtItsName) {
    const std::string file = folder + "/report.txt";
    Write(file, "the only version");
    ASSERT_EQ(::link(file.c_str(), (folder + "/hard").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), temp.Bytes("linked").c_str()), 0);
    const std::string others[] = {file, folder + "/hard", temp.Bytes("linked/report.txt")};
    CLocalFileSystem local;
    for (const std::string& other : others) {
        EXPECT_TRUE(local.ReplaceFile(Base::String::FromUtf8(other), Base::String::FromUtf8(file))) << other;
        EXPECT_EQ(Read(file), "the only version") << other;
        EXPECT_TRUE(TrashIsEmpty()) << other;
    }
}

// A replacing move killed between setting the user's file aside and moving it: the
// next start puts it back at its own name, or into the Trash under that name when
// someone took the name meanwhile; never left hidden.
TEST_F(ReplaceSteps, AMoveKilledAfterTheSetAsideIsPutBackOrTrashed) {
    struct Case {
        const char* what;
        bool nameTaken;
    };
    for (const Case& c : {Case {"the name is free", false}, Case {"the name was taken meanwhile", true}}) {
        fs::remove_all(dataHome.Bytes("Trash"));
        const std::string moved = folder + "/a.txt";
        const std::string dest = folder + "/b.txt";
        Write(moved, "the user's only copy");
        Write(dest, "replaced");
        ASSERT_EQ(InEndedProcess([&] {
                      auto local = Base::MakeSmart<StopsAtStep>(Step::Exchange, 0, true);
                      CStagedFile::Move(local.get(), Base::String::FromUtf8(moved), Base::String::FromUtf8(dest),
                                        true);
                  }),
                  0)
            << c.what;
        if (c.nameTaken)
            Write(moved, "made later");

        CAbandonedSteps::RemoveAbandoned(state);
        EXPECT_EQ(Names(), (std::vector<std::string> {"a.txt", "b.txt"})) << c.what;
        EXPECT_EQ(Read(dest), "replaced") << c.what;
        EXPECT_EQ(Read(moved), c.nameTaken ? "made later" : "the user's only copy") << c.what;
        if (c.nameTaken) {
            EXPECT_EQ(Trashed("a.txt"), "the user's only copy") << c.what;
        } else {
            EXPECT_TRUE(TrashIsEmpty()) << c.what;
        }
        fs::remove(moved);
    }
}

// The other PC's replacing move is two calls; a link lost between them leaves the
// user's file set aside, and the end of the connection puts it back.
TEST_F(ReplaceSteps, ALinkLostBetweenTheTwoCallsOfAMovePutsTheFileBack) {
    auto local = Base::MakeSmart<CLocalFileSystem>();
    auto session = Base::MakeSmart<CPeerFileSession>(local);
    const std::string moved = folder + "/a.txt";
    Write(moved, "the user's only copy");
    Write(folder + "/b.txt", "replaced");
    const std::string aside = folder + "/" + CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8();
    ASSERT_TRUE(session->RenameFile(Base::String::FromUtf8(moved), Base::String::FromUtf8(aside)));
    EXPECT_TRUE(CSetAsides::Instance().IsPending(aside)) << "recorded before the move";

    // A move back that fails leaves it recorded.
    EXPECT_FALSE(session->RenameFile(Base::String::FromUtf8(aside), Base::String::FromUtf8(folder + "/b.txt")));
    EXPECT_TRUE(CSetAsides::Instance().IsPending(aside)) << "a failed move back";

    session->EndConnection();
    EXPECT_EQ(Names(), (std::vector<std::string> {"a.txt", "b.txt"}));
    EXPECT_EQ(Read(moved), "the user's only copy");
    EXPECT_FALSE(CSetAsides::Instance().IsPending(aside));
}

// The same, where the name was taken and the Trash takes nothing: the version stays
// set aside and recorded, and is trashed once the Trash is usable.
TEST_F(ReplaceSteps, ALinkLostWithNowhereToPutTheFileKeepsItRecorded) {
    auto local = Base::MakeSmart<CLocalFileSystem>();
    const std::string moved = folder + "/a.txt";
    Write(moved, "the user's only copy");
    const std::string aside = AsideName();
    ASSERT_TRUE(local->RenameFile(Base::String::FromUtf8(moved), Base::String::FromUtf8(aside)));
    Write(moved, "made later");
    BreakTrash(true);
    EXPECT_FALSE(local->RestoreSetAside(Base::String::FromUtf8(aside)));
    EXPECT_EQ(Read(aside), "the user's only copy");
    EXPECT_TRUE(CSetAsides::Instance().IsPending(aside));

    BreakTrash(false);
    EXPECT_TRUE(local->RestoreSetAside(Base::String::FromUtf8(aside)));
    EXPECT_EQ(Trashed("a.txt"), "the user's only copy");
    EXPECT_FALSE(CSetAsides::Instance().IsPending(aside));
}

// The peer's replace of its staged copy runs while the end of its connection removes
// that copy: the removal's check and unlink and the replace's exchange and trash never
// interleave, so the old version is never unlinked in the copy's place, and a replace
// answered as failed has left the name as it was.
TEST_F(ReplaceSteps, ALostConnectionDuringAReplaceNeverUnlinksTheOldVersion) {
    auto local = Base::MakeSmart<StopsAtStep>(kNoStop, 0, true);
    auto session = Base::MakeSmart<CPeerFileSession>(local);
    const std::string dest = folder + "/report.txt";
    Write(dest, "old version");
    const std::string part = folder + "/" + CStagingNames::MakeName(CStagingNames::Kind::Part).ToUtf8();
    const HANDLE handle = session->CreateFile(Base::String::FromUtf8(part), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(local->WriteFile_(handle, "new version", 11, &written));
    ASSERT_TRUE(session->CloseFile(handle));

    // The interleaving forced: the removal has checked the copy when the replace
    // starts; the removal goes on once the replace has exchanged the names or waits
    // for the removal; the replace goes on once the removal is done.
    std::mutex mutex;
    std::condition_variable changed;
    bool replaceMoved = false; // the replace exchanged, or waits for the path
    bool removalDone = false;
    std::thread replace;
    BOOL replaced = TRUE;
    local->onStep = [&](Step step) {
        std::unique_lock<std::mutex> lock(mutex);
        if (step == Step::Unlink && !replace.joinable()) {
            replace = std::thread([&] {
                replaced = session->ReplaceFile(Base::String::FromUtf8(part), Base::String::FromUtf8(dest));
            });
            changed.wait(lock, [&] { return replaceMoved; });
        } else if (std::this_thread::get_id() == replace.get_id() && (step == Step::Remove || step == Step::PathBusy)) {
            replaceMoved = true;
            changed.notify_all();
            if (step == Step::Remove)
                changed.wait(lock, [&] { return removalDone; });
        }
    };
    session->EndConnection();
    {
        std::lock_guard<std::mutex> lock(mutex);
        removalDone = true;
        changed.notify_all();
    }
    replace.join();

    EXPECT_FALSE(replaced) << "the copy was removed before the replace could take it";
    EXPECT_EQ(Read(dest), "old version");
    EXPECT_EQ(Names(), std::vector<std::string> {"report.txt"});
    EXPECT_TRUE(TrashIsEmpty()) << "the copy was the program's own, unchanged since written";
}

// A step whose record cannot be written is not taken: the replace or the move fails
// with the error, and both versions stay at their names. The state folder's volume is
// full from the start, or writes to the record fail part way once it was opened (the
// record is then cut back to its readable lines).
TEST_F(ReplaceSteps, AStepThatCannotBeRecordedIsNotTaken) {
    struct Case {
        const char* what;
        bool exchanges;
        bool move;        // a replacing move's set-aside, else a replace
        bool failWrites;  // the record opened with a first step, then its writes fail
    };
    const Case cases[] = {
        {"a replace with the exchange", true, false, false},
        {"a replace without the exchange", false, false, false},
        {"a replacing move's set-aside", true, true, false},
        {"a replace, the record's writes failing", true, false, true},
        {"a move's set-aside, the record's writes failing", true, true, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::remove_all(state);
        fs::create_directories(state);
        const std::string dest = folder + "/report.txt";
        const std::string from = folder + "/incoming";
        Write(dest, "old version");
        Write(from, "new version");
        const int code = InEndedProcess([&] {
            PrivateMounts mounts;
            std::optional<InjectedCalls::WriteGuard> failing;
            auto local = Base::MakeSmart<StopsAtStep>(kNoStop, 0, c.exchanges);
            if (c.failWrites) {
                Write(folder + "/first", "first");
                if (!local->RenameFile(Base::String::FromUtf8(folder + "/first"), Base::String::FromUtf8(AsideName())))
                    ::_exit(3);
                failing.emplace([](int fd) {
                    const std::string link = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
                    return link.size() > 7 && link.substr(link.size() - 7) == ".record" ? ENOSPC : 0;
                });
            } else {
                if (!mounts.Tmpfs(state, "256k"))
                    ::_exit(77);
                fs::create_directories(CStepRecord::Folder(state));
                std::ofstream filler(state + "/filler", std::ios::binary);
                const std::string block(4096, 'x');
                while (filler.write(block.data(), block.size()) && filler.flush()) {
                }
            }
            const Base::String target = Base::String::FromUtf8(c.move ? AsideName() : dest);
            const BOOL done = c.move ? local->RenameFile(Base::String::FromUtf8(dest), target)
                                     : local->ReplaceFile(Base::String::FromUtf8(from), target);
            ::_exit(done ? 1 : local->GetLastError() == ERROR_DISK_FULL ? 0 : 2);
        });
        if (code == 77) {
            if (MustRunEverything())
                FAIL() << "cannot mount a tmpfs";
            GTEST_SKIP() << "cannot mount a tmpfs";
        }
        EXPECT_EQ(code, 0) << c.what << (code == 1 ? ": went on unrecorded" : ": another error");
        EXPECT_EQ(Read(dest), "old version") << c.what;
        EXPECT_EQ(Read(from), "new version") << c.what;
        EXPECT_TRUE(TrashIsEmpty()) << c.what;
        if (c.failWrites) {
            // What the record holds still reads: the first set-aside goes back.
            CAbandonedSteps::RemoveAbandoned(state);
            EXPECT_EQ(Names(), (std::vector<std::string> {"first", "incoming", "report.txt"})) << c.what;
            EXPECT_TRUE(Records().empty()) << c.what;
        } else {
            EXPECT_EQ(Names(), (std::vector<std::string> {"incoming", "report.txt"})) << c.what;
        }
    }
}

// A version that can be neither put back (its name is taken) nor trashed (the Trash
// takes nothing) stays where it is, recorded: the clean-up of copies passes it over,
// and a later start with a usable Trash moves it there.
TEST_F(ReplaceSteps, AVersionThatCanGoNowhereStaysRecordedForALaterStart) {
    struct Case {
        const char* what;
        bool move; // killed after a move's set-aside, else after a replace's exchange
    };
    for (const Case& c : {Case {"after a move's set-aside", true}, Case {"after a replace's exchange", false}}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        BreakTrash(false);
        const std::string own = folder + "/a.txt";
        const std::string dest = folder + "/b.txt";
        Write(dest, "replaced");
        ASSERT_EQ(InEndedProcess([&] {
                      // Made by the ended process: younger than its journal.
                      Write(own, "the user's only copy");
                      auto local = Base::MakeSmart<StopsAtStep>(c.move ? Step::Exchange : Step::Remove, 0, true);
                      if (c.move)
                          CStagedFile::Move(local.get(), Base::String::FromUtf8(own), Base::String::FromUtf8(dest),
                                            true);
                      else
                          CopyOver(*local, own);
                  }),
                  0)
            << c.what;
        if (c.move)
            Write(own, "made later");
        BreakTrash(true);

        CAbandonedSteps::RemoveAbandoned(state);
        std::vector<std::string> names = Names();
        ASSERT_EQ(names.size(), 3u) << c.what;
        const std::string kept = folder + "/" + names.front();
        EXPECT_TRUE(CStagingNames::IsStagingName(names.front())) << c.what;
        EXPECT_EQ(Read(kept), "the user's only copy") << c.what;
        EXPECT_FALSE(Records().empty()) << c.what << ": the record is kept";

        BreakTrash(false);
        CAbandonedSteps::RemoveAbandoned(state);
        EXPECT_EQ(Names(), (std::vector<std::string> {"a.txt", "b.txt"})) << c.what;
        EXPECT_EQ(Trashed("a.txt"), "the user's only copy") << c.what;
        EXPECT_TRUE(Records().empty()) << c.what;
    }
}

// Killed after the exchange, then the user renames the folder before the next start:
// the record follows the folder by its identity, and the old version goes to the
// Trash, the new one staying at the name.
TEST_F(ReplaceSteps, AKilledReplaceIsFinishedInTheRenamedFolder) {
    const std::string dest = folder + "/report.txt";
    ASSERT_EQ(InEndedProcess([&] {
                  Write(dest, "old version");
                  auto local = Base::MakeSmart<StopsAtStep>(Step::Remove, 0, true);
                  CopyOver(*local, dest);
              }),
              0);
    const std::string renamed = temp.Bytes("Renamed");
    fs::rename(folder, renamed);
    folder = renamed;

    const std::string log = LogOfStarts(1);
    EXPECT_EQ(Names(), std::vector<std::string> {"report.txt"});
    EXPECT_EQ(Read(renamed + "/report.txt"), "new version");
    EXPECT_EQ(Trashed("report.txt"), "old version");
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(LinesWith(log, "is now " + renamed), 1) << "the folder is looked for once\n" << log;
}

// Killed with a version away from its name, then at the next starts the folder is not
// where it was recorded: its volume is not mounted, or the user moved it into another
// folder. Not found is not finished: the record stays as it was, however many starts
// come, and the log names the hidden version once; with the folder back, the next
// start puts each version right. The volume mounted again (a tmpfs bound anew, known by
// its place alone) is not shown to be the one recorded: what is not found on it (the
// folder of a replace's copies, none left in it; a move's version that stood at its
// name) keeps the record.
TEST_F(ReplaceSteps, AVersionInAFolderThatIsAwayIsPutRightOnceTheFolderIsBack) {
    PrivateMounts mounts;
    const std::string disk = temp.Bytes("disk");
    const std::string mountPoint = temp.Bytes("usb");
    fs::create_directories(disk);
    fs::create_directories(mountPoint);
    if (!mounts.Tmpfs(disk, "16m") || !mounts.Bind(disk, mountPoint)) {
        if (MustRunEverything())
            FAIL() << "cannot mount a volume";
        GTEST_SKIP() << "cannot mount a volume";
    }
    const std::string inTrash = mountPoint + "/.Trash-" + std::to_string(::geteuid()) + "/files/";
    // What the process was doing when it was killed.
    enum class Killed { Replace, Move, PeersWrite };
    struct Case {
        const char* what;
        bool unmount; // else the folder is moved into another folder
        Killed killed;
    };
    const Case cases[] = {
        {"the volume unmounted, a replace after its exchange", true, Killed::Replace},
        {"the volume unmounted, a move after its set-aside", true, Killed::Move},
        {"the volume unmounted, a file of the peer's unfinished", true, Killed::PeersWrite},
        {"the folder moved elsewhere, a move after its set-aside", false, Killed::Move},
    };
    for (const Case& c : cases) {
        fs::remove_all(state);
        fs::remove_all(mountPoint + "/Docs");
        fs::remove_all(inTrash);
        folder = mountPoint + "/Docs";
        fs::create_directories(folder);
        const std::string own = folder + "/a.txt";
        const std::string dest = folder + "/b.txt";
        Write(own, "the user's only copy");
        Write(dest, "replaced");
        const std::string incoming = folder + "/incoming.bin";
        ASSERT_EQ(InEndedProcess([&] {
                      auto local = Base::MakeSmart<StopsAtStep>(
                          c.killed == Killed::Replace ? Step::Remove : Step::Exchange, 0, true);
                      if (c.killed == Killed::Replace)
                          CopyOver(*local, dest);
                      if (c.killed == Killed::Move)
                          CStagedFile::Move(local.get(), Base::String::FromUtf8(own), Base::String::FromUtf8(dest),
                                            true);
                      if (c.killed != Killed::PeersWrite)
                          return;
                      const Base::String name = Base::String::FromUtf8(incoming);
                      const HANDLE made = local->CreateFile_(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
                      CLocalFileSystem::FileIdentity identity;
                      DWORD written = 0;
                      bool begun = false;
                      if (made != INVALID_HANDLE_VALUE && local->WriteFile_(made, "half", 4, &written) &&
                          local->GetFileIdentity(made, identity) &&
                          local->BeginUnfinished(made, name.c_str(), identity, begun) == 0 && begun)
                          ::_exit(0);
                  }),
                  0)
            << c.what;
        const std::vector<std::string> left = Names();
        const auto hidden = c.killed == Killed::PeersWrite
                                ? std::find(left.begin(), left.end(), "incoming.bin")
                                : std::find_if(left.begin(), left.end(), [](const std::string& name) {
                                      return CStagingNames::IsStagingName(name);
                                  });
        ASSERT_NE(hidden, left.end()) << c.what << ": nothing left to put right";
        const std::vector<std::string> records = Records();
        ASSERT_EQ(records.size(), 1u) << c.what;
        const std::string record = Read(CStepRecord::Folder(state) + "/" + records.front());

        const std::string elsewhere = mountPoint + "/Elsewhere";
        if (c.unmount) {
            ASSERT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0) << c.what;
        } else {
            fs::create_directories(elsewhere);
            fs::rename(folder, elsewhere + "/Docs");
        }
        const std::string log = LogOfStarts(20);
        EXPECT_EQ(Records(), records) << c.what << ": the record is kept";
        EXPECT_EQ(Read(CStepRecord::Folder(state) + "/" + records.front()), record) << c.what << ": as it was";
        EXPECT_GE(LinesWith(log, *hidden), 1) << c.what << ": the hidden version is not named\n" << log;
        EXPECT_FALSE(HasRepeatedLine(log)) << c.what << ": said more than once\n" << log;

        if (c.unmount) {
            ASSERT_TRUE(mounts.Bind(disk, mountPoint)) << c.what;
        } else {
            fs::rename(elsewhere + "/Docs", folder);
            fs::remove(elsewhere);
        }
        CAbandonedSteps::RemoveAbandoned(state);
        EXPECT_EQ(Names(), (std::vector<std::string> {"a.txt", "b.txt"})) << c.what;
        EXPECT_EQ(Read(own), "the user's only copy") << c.what;
        if (c.killed == Killed::Replace) {
            EXPECT_EQ(Read(dest), "new version") << c.what;
            EXPECT_EQ(Read(inTrash + "b.txt"), "replaced") << c.what;
        } else {
            EXPECT_EQ(Read(dest), "replaced") << c.what;
        }
        EXPECT_EQ(Records().empty(), !c.unmount || c.killed == Killed::PeersWrite) << c.what;
    }
}

// A replace killed after its old version left the name, in a bind mount of the home's
// file system (the home Trash lies on that file system, outside the mount, where no
// rename from the folder reaches): the next start moves the old version into the Trash
// at the top of the folder's own mount, recorded under its name, where trash-list
// lists it; nothing stays hidden, nothing is kept for later.
TEST_F(ReplaceSteps, AnOldVersionInABindMountOfTheHomesFileSystemGoesToTheTrashItsFolderReaches) {
    PrivateMounts mounts;
    const std::string homeFs = temp.Bytes("homefs");
    const std::string bound = temp.Bytes("bound");
    fs::create_directories(homeFs);
    fs::create_directories(bound);
    if (!mounts.Tmpfs(homeFs, "16m")) {
        if (MustRunEverything())
            FAIL() << "cannot mount a volume";
        GTEST_SKIP() << "cannot mount a volume";
    }
    const std::string share = homeFs + "/user/.local/share";
    fs::create_directories(share);
    fs::create_directories(homeFs + "/projects/Documents");
    ASSERT_TRUE(mounts.Bind(homeFs + "/projects", bound));
    ::setenv("XDG_DATA_HOME", share.c_str(), 1);
    const std::string trash = bound + "/.Trash-" + std::to_string(::geteuid());
    folder = bound + "/Documents";
    const std::string dest = folder + "/report.txt";
    for (const bool exchanges : {true, false}) {
        fs::remove_all(trash);
        Write(dest, "old version");
        ASSERT_EQ(InEndedProcess([&] {
                      auto local = Base::MakeSmart<StopsAtStep>(Step::Remove, 0, exchanges);
                      CopyOver(*local, dest);
                  }),
                  0)
            << exchanges;
        ASSERT_EQ(Names().size(), 2u) << exchanges << ": no old version hidden";

        const std::string log = LogOfStarts(1);
        EXPECT_EQ(Names(), std::vector<std::string> {"report.txt"}) << exchanges << "\n" << log;
        EXPECT_EQ(Read(dest), "new version") << exchanges;
        EXPECT_EQ(Read(trash + "/files/report.txt"), "old version") << exchanges;
        EXPECT_NE(Read(trash + "/info/report.txt.trashinfo").find("\nPath=Documents/report.txt\n"), std::string::npos)
            << exchanges;
        EXPECT_NE(TrashList().find(" " + dest + "\n"), std::string::npos) << exchanges << ": " << TrashList();
        EXPECT_EQ(LinesWith(log, "kept for later"), 0) << exchanges << "\n" << log;
        EXPECT_TRUE(Records().empty()) << exchanges;
    }
}

// A home that is a bind mount of a folder of a larger volume, mounted as a whole too (a
// data disk whose home folder is bound at /home): a replace in it killed after its
// exchange is put right at the next start through the home's own mount, where the home
// Trash takes the old version; not through the whole volume's mount, from which no
// rename reaches the home Trash: the old version went into a Trash at the top of the
// disk (which a user may not make), and where the whole volume is mounted read-only it
// stayed hidden, kept for later at every start.
TEST_F(ReplaceSteps, AnOldVersionInAHomeBoundFromAWholeVolumeGoesToTheHomeTrash) {
    for (const bool wholeReadOnly : {false, true}) {
        SCOPED_TRACE(wholeReadOnly ? "the whole volume mounted read-only" : "the whole volume mounted");
        OldVersionInAHomeBoundFromAWholeVolume(wholeReadOnly);
    }
}

void ReplaceSteps::OldVersionInAHomeBoundFromAWholeVolume(bool wholeReadOnly) {
    PrivateMounts mounts;
    const std::string disk = temp.Bytes(wholeReadOnly ? "disk-ro" : "disk");
    const std::string home = temp.Bytes(wholeReadOnly ? "home-ro" : "home");
    fs::create_directories(disk);
    fs::create_directories(home);
    if (!mounts.Image(PrivateMounts::Volume::Ext4, disk + ".img", disk)) {
        if (MustRunEverything())
            FAIL() << "cannot mount a volume: " << mounts.Told();
        GTEST_SKIP() << "cannot mount a volume: " << mounts.Told();
    }
    fs::create_directories(disk + "/home/.local/share");
    fs::create_directories(disk + "/home/Documents");
    ASSERT_TRUE(mounts.Bind(disk + "/home", home));
    if (wholeReadOnly) {
        ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    const std::string share = home + "/.local/share";
    ::setenv("XDG_DATA_HOME", share.c_str(), 1);
    folder = home + "/Documents";
    const std::string dest = folder + "/report.txt";
    ASSERT_EQ(ReplaceKilledAfterExchange(dest), 0);
    ASSERT_EQ(Names().size(), 2u) << "no old version hidden";
    const std::string log = LogOfStarts(1);
    EXPECT_EQ(Names(), std::vector<std::string> {"report.txt"}) << log;
    EXPECT_EQ(Read(dest), "new version");
    EXPECT_EQ(Read(share + "/Trash/files/report.txt"), "old version") << log;
    EXPECT_FALSE(fs::exists(disk + "/.Trash-" + std::to_string(::geteuid()))) << log;
    EXPECT_TRUE(Records().empty()) << log;
    fs::remove_all(CStepRecord::Folder(state));
}

// A replacing move to another volume, killed after its set-aside: the set-aside there
// is a copy, recorded as such, and the next start puts it back at its own name.
TEST_F(ReplaceSteps, AMoveToAnotherVolumeKilledAfterItsSetAsideIsPutBack) {
    PrivateMounts mounts;
    const std::string ram = temp.Bytes("ram");
    fs::create_directories(ram);
    if (!mounts.Tmpfs(ram, "16m")) {
        if (MustRunEverything())
            FAIL() << "cannot mount a tmpfs";
        GTEST_SKIP() << "cannot mount a tmpfs";
    }
    const std::string own = folder + "/a.txt";
    const std::string dest = ram + "/b.txt";
    Write(own, "the user's only copy");
    Write(dest, "replaced");
    ASSERT_EQ(InEndedProcess([&] {
                  auto local = Base::MakeSmart<StopsAtStep>(Step::Exchange, 0, true);
                  CStagedFile::Move(local.get(), Base::String::FromUtf8(own), Base::String::FromUtf8(dest), true);
              }),
              0);

    CAbandonedSteps::RemoveAbandoned(state);
    EXPECT_EQ(Names(), std::vector<std::string> {"a.txt"});
    EXPECT_EQ(Read(own), "the user's only copy");
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(ram))
        there.push_back(entry.path().filename());
    EXPECT_EQ(there, std::vector<std::string> {"b.txt"});
    EXPECT_EQ(Read(dest), "replaced");
    EXPECT_TRUE(Records().empty());
}

// Two spellings of one path (a linked folder on the way), through two file-system
// objects of the process, share the path's lock: a replace through the other spelling
// waits while a removal holds it between its check and its unlink.
TEST_F(ReplaceSteps, TwoSpellingsOfOnePathShareItsLock) {
    const std::string linked = temp.Bytes("linked");
    ASSERT_EQ(::symlink(folder.c_str(), linked.c_str()), 0);
    Write(folder + "/report.txt", "old version");
    Write(folder + "/incoming", "new version");
    auto removing = Base::MakeSmart<StopsAtStep>(kNoStop, 0, true);
    auto replacing = Base::MakeSmart<StopsAtStep>(kNoStop, 0, true);
    std::mutex mutex;
    std::condition_variable changed;
    bool waited = false;
    replacing->onStep = [&](Step step) {
        if (step != Step::PathBusy)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        waited = true;
        changed.notify_all();
    };
    std::thread replace;
    removing->onStep = [&](Step step) {
        if (step != Step::Unlink)
            return;
        replace = std::thread([&] {
            replacing->ReplaceFile(Base::String::FromUtf8(linked + "/incoming"),
                                   Base::String::FromUtf8(linked + "/report.txt"));
        });
        // Bounded only so that a fault fails rather than hangs.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return waited; });
    };
    struct statx status {};
    ASSERT_EQ(::statx(AT_FDCWD, (folder + "/report.txt").c_str(), 0, STATX_INO | STATX_BTIME, &status), 0);
    const FileIdentity identity = FileIdentity::Of(status);
    EXPECT_TRUE(removing->DeleteFileIfSame(Base::String::FromUtf8(folder + "/report.txt"), identity,
                                           CLocalFileSystem::Removal::Trash));
    replace.join();
    EXPECT_TRUE(waited) << "the replace went on while the removal held the name";
    EXPECT_EQ(Trashed("report.txt"), "old version");
    EXPECT_EQ(Read(folder + "/report.txt"), "new version");
}

// Records an earlier version wrote are obeyed: a line cut short by a full volume and
// then appended to leaves the lines around it readable, and a line naming a place that
// is no name of this program's is passed over (nothing of the user's is moved by it).
TEST_F(ReplaceSteps, ARecordIsReadAroundACutLineAndOnlyForTheProgramsNames) {
    const auto identity = [](const std::string& path) {
        struct statx status {};
        EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status), 0);
        const long long birth = (status.stx_mask & STATX_BTIME) != 0
                                    ? status.stx_btime.tv_sec * 1000000000LL + status.stx_btime.tv_nsec
                                    : 0;
        return std::to_string(makedev(status.stx_dev_major, status.stx_dev_minor)) + " " +
               std::to_string(status.stx_ino) + " " + std::to_string(birth);
    };
    const auto line = [&](const std::string& at, const std::string& name) {
        return "+ " + identity(at) + " " + std::to_string(at.size()) + " " + at + " " +
               std::to_string(name.size()) + " " + name + "\n";
    };
    const std::string cut = AsideName();
    const std::string whole = AsideName();
    const std::string users = folder + "/notes.txt";
    Write(cut, "cut");
    Write(whole, "whole");
    Write(users, "the user's");
    const std::string cutLine = line(cut, folder + "/cut.txt");
    fs::create_directories(CStepRecord::Folder(state));
    Write(CStepRecord::Folder(state) + "/1-1.moved",
          "quolvex-moved 1 1\n" + cutLine.substr(0, cutLine.size() / 2) + line(whole, folder + "/whole.txt") +
              line(users, folder + "/other.txt"));

    CAbandonedSteps::RemoveAbandoned(state);
    EXPECT_EQ(Read(folder + "/whole.txt"), "whole");
    EXPECT_EQ(Read(users), "the user's");
    EXPECT_FALSE(Exists(folder + "/other.txt"));
    EXPECT_TRUE(TrashIsEmpty());
}

// Records kept for a volume that is away stay bounded in number however often a
// process ends meanwhile: past the bound the oldest are set aside, and the start says
// so in words.
TEST_F(ReplaceSteps, RecordsKeptForAVolumeThatIsAwayAreBounded) {
    const std::string records = CStepRecord::Folder(state);
    fs::create_directories(records);
    const std::string mark(CStagingNames::ProcessMark().size(), 'x');
    const std::string at = "/gone/usb/Docs/" + CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8();
    const std::string name = "/gone/usb/Docs/report.txt";
    const std::size_t written = CProcessRecords::kMaxKeptForLater + 2;
    for (std::size_t i = 1; i <= written; ++i)
        Write(records + "/" + std::to_string(i) + "-" + std::to_string(i) + ".record",
              "quolvex-record 1 " + mark + " " + std::to_string(i) + "\n" +
                  "v 77 0 0  14 uuid:1234-ABCD 9 /gone/usb 1 /\n" + "m 77 5 0 77 2 0 " + CStepRecord::PathText(at) +
                  " 77 2 0 " + CStepRecord::PathText(name) + "\n");
    const std::string log = LogOfStarts(1);
    std::vector<std::string> setAside;
    for (const std::string& record : Records())
        if (record.size() > 10 && record.substr(record.size() - 10) == ".set-aside")
            setAside.push_back(record);
    std::sort(setAside.begin(), setAside.end());
    EXPECT_EQ(setAside, (std::vector<std::string> {"1-1.record.set-aside", "2-2.record.set-aside"})) << log;
    EXPECT_EQ(Records().size(), written);
    EXPECT_EQ(LinesWith(log, "too many kept for a later start"), 2) << log;
    EXPECT_EQ(LinesWith(log, "UUID 1234-ABCD, last mounted at /gone/usb, is not mounted now"), 1) << log;
}

// A record may name very many mounts (a crafted or damaged one, up to the largest
// record read): the next start finds each entry's mount by the folders of its path, not
// by trying every mount for every entry, so that it ends (a look through all of them
// for each of 50,000 entries took the start hours). The volume is away: said once, and
// the record kept.
TEST_F(ReplaceSteps, AStartIsNotStalledByARecordOfVeryManyMounts) {
    const std::string records = CStepRecord::Folder(state);
    fs::create_directories(records);
    const std::string mark(CStagingNames::ProcessMark().size(), 'x');
    constexpr int kMounts = 50000;
    std::string text = "quolvex-record 1 " + mark + " 1\n";
    for (int i = 0; i < kMounts; ++i)
        text += "v 77 0 0  14 uuid:1234-ABCD " + CStepRecord::PathText("/gone/usb" + std::to_string(i)) + " 1 /\n";
    for (int i = 0; i < kMounts; ++i) {
        const std::string folder = "/gone/usb" + std::to_string(i) + "/Docs/";
        const std::string at = folder + CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8();
        text += "m 77 " + std::to_string(i + 10) + " 0 77 2 0 " + CStepRecord::PathText(at) + " 77 2 0 " +
                CStepRecord::PathText(folder + "report.txt") + "\n";
    }
    ASSERT_LT(text.size(), static_cast<std::size_t>(CRemovalPolicy::kMaxJournalBytes));
    Write(records + "/1-1.record", text);
    const std::string log = LogOfStarts(1);
    EXPECT_EQ(LinesWith(log, "UUID 1234-ABCD, last mounted at /gone/usb"), 1) << log.substr(0, 2000);
    EXPECT_EQ(Records(), std::vector<std::string> {"1-1.record"});
}

// What a process left in flight on the home's own volume is put right at the next start
// after the PC restarted (the record names the mount of another boot), and on a kernel
// that names no mount lastingly (before Linux 6.8, as Debian 12's): the old version of
// a replace cut short after its exchange goes to the Trash, the peer's half file
// does not stay under its name, and no record stays. Where the home's volume names no
// file system (its device cannot be read, as in some containers) it is known by its
// place alone, and nothing shows it to be the one recorded after a restart: what is not
// found there (the folder of the replace's copies, none left in it) keeps the record.
TEST_F(ReplaceSteps, StepsOnTheHomesVolumeArePutRightAfterARestart) {
    Platform::MountedVolume home;
    ASSERT_TRUE(Platform::CVolumeKeys::Of(AT_FDCWD, folder.c_str(), home));
    const bool named = Platform::CVolumeKeys::NamesFileSystem(home.key);
    struct Case {
        const char* what;
        const char* mount; // the lasting name of the mount, as the record is made to say
    };
    const Case cases[] = {
        {"another boot", "00000000-0000-0000-0000-000000000000/4242"},
        {"no lasting name", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = folder + "/report.txt";
        ASSERT_EQ(ReplaceKilledAfterExchange(dest), 0);
        const std::string half = folder + "/half.bin";
        ASSERT_EQ(InEndedProcess([&] {
                      CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
                      const HANDLE handle = session.CreateFile(Base::String::FromUtf8(half).c_str(), GENERIC_WRITE,
                                                               0, CREATE_NEW, 0);
                      DWORD written = 0;
                      if (handle != INVALID_HANDLE_VALUE && session.Run([&](CLocalFileSystem& local) {
                              return local.WriteFile_(handle, "half", 4, &written);
                          }))
                          ::_exit(0);
                  }),
                  0);
        int rewritten = 0;
        for (const std::string& name : Records()) {
            const std::string path = CStepRecord::Folder(state) + "/" + name;
            std::istringstream lines(Read(path));
            std::string text;
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("v ", 0) == 0) {
                    // "v <device> <keeps> <length> <mount> ...": the mount given anew.
                    std::size_t at = 0;
                    for (int field = 0; field < 3; ++field)
                        at = line.find(' ', at) + 1;
                    const std::size_t space = line.find(' ', at);
                    const std::size_t length = std::stoul(line.substr(at, space - at));
                    line = line.substr(0, at) + CStepRecord::PathText(c.mount) + line.substr(space + 1 + length);
                    ++rewritten;
                }
                text += line + "\n";
            }
            Write(path, text);
        }
        ASSERT_GE(rewritten, 2);
        const std::string log = LogOfStarts(1);
        EXPECT_EQ(Names(), std::vector<std::string> {"report.txt"}) << log;
        EXPECT_EQ(Read(dest), "new version");
        EXPECT_EQ(Trashed("report.txt"), "old version") << log;
        EXPECT_EQ(Records().empty(), named) << home.key << "\n" << log;
        fs::remove_all(dataHome.Bytes("Trash"));
        fs::remove(dest);
    }
}

// The record of moved versions stays as small as the steps under way, however many
// were taken: a version pending all along is still in it, and restored from it.
TEST_F(ReplaceSteps, TheRecordOfMovedVersionsStaysSmall) {
    ASSERT_EQ(InEndedProcess([&] {
                  Write(folder + "/a.txt", "pending all along");
                  CLocalFileSystem local;
                  const std::string aside = folder + "/" + CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8();
                  if (!local.RenameFile(Base::String::FromUtf8(folder + "/a.txt"), Base::String::FromUtf8(aside)))
                      return;
                  for (int i = 0; i < 3000; ++i) {
                      Write(folder + "/b.txt", "old");
                      Write(folder + "/incoming", "new");
                      if (!local.ReplaceFile(Base::String::FromUtf8(folder + "/incoming"),
                                             Base::String::FromUtf8(folder + "/b.txt")))
                          return;
                      fs::remove_all(dataHome.Bytes("Trash"));
                  }
                  ::_exit(0);
              }),
              0);
    std::uintmax_t recorded = 0;
    for (const auto& entry : fs::directory_iterator(CStepRecord::Folder(state)))
        recorded += entry.file_size();
    EXPECT_LT(recorded, CStepRecord::kCompactAfter + 4096);

    CAbandonedSteps::RemoveAbandoned(state);
    EXPECT_EQ(Read(folder + "/a.txt"), "pending all along");
    EXPECT_EQ(Read(folder + "/b.txt"), "new");
}

} // namespace
// One record of every step in flight: a process that ends with a version set aside, a
// copy half written and a file of the peer's unfinished leaves one record, and the
// next start puts each right, also when the user renamed the folder meanwhile and on a
// volume that keeps no birth times.
TEST_F(ReplaceSteps, AnEndedProcessLeavesOneRecordAndTheNextStartPutsEveryStepRight) {
    struct Case {
        const char* what;
        bool renameFolder;
        bool noBirthTimes;
    };
    const Case cases[] = {
        {"as it was", false, false},
        {"the folder renamed", true, false},
        {"no birth times", false, true},
        {"no birth times, the folder renamed", true, true},
    };
    const std::string documents = folder;
    for (const Case& c : cases) {
        folder = documents;
        fs::remove_all(state);
        fs::create_directories(folder);
        std::optional<InjectedCalls::NoBirthTimes> noBirthTimes;
        if (c.noBirthTimes)
            noBirthTimes.emplace(temp.Path().c_str());
        ASSERT_EQ(InEndedProcess([&] {
                      Write(folder + "/kept.txt", "the user's version");
                      CLocalFileSystem local;
                      if (!local.RenameFile(Base::String::FromUtf8(folder + "/kept.txt"),
                                            Base::String::FromUtf8(AsideName())))
                          ::_exit(2);
                      // Left as the end leaves it: never committed nor discarded.
                      auto* copy = new CStagedFile(&local, Base::String::FromUtf8(folder + "/copied.txt"));
                      const HANDLE handle = copy->Create(0);
                      DWORD written = 0;
                      if (handle == INVALID_HANDLE_VALUE || !local.WriteFile_(handle, "half", 4, &written))
                          ::_exit(3);
                      // The peer's file, made under its final name.
                      const Base::String incoming = Base::String::FromUtf8(folder + "/incoming.bin");
                      const HANDLE made = local.CreateFile_(incoming.c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
                      CLocalFileSystem::FileIdentity identity;
                      bool begun = false;
                      if (made == INVALID_HANDLE_VALUE || !local.WriteFile_(made, "half", 4, &written) ||
                          !local.GetFileIdentity(made, identity) ||
                          local.BeginUnfinished(made, incoming.c_str(), identity, begun) != 0 || !begun)
                          ::_exit(4);
                      ::_exit(0);
                  }),
                  0)
            << c.what;
        const std::vector<std::string> records = Records();
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_TRUE(records.front().ends_with(".record")) << c.what;
        if (c.renameFolder) {
            fs::rename(documents, documents + " (renamed)");
            folder = documents + " (renamed)";
        }

        EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 2) << c.what << ": the copy and the unfinished file";
        EXPECT_EQ(Names(), std::vector<std::string> {"kept.txt"}) << c.what;
        EXPECT_EQ(Read(folder + "/kept.txt"), "the user's version") << c.what;
        EXPECT_TRUE(TrashIsEmpty()) << c.what << ": deleted for good, unchanged since written";
        EXPECT_TRUE(Records().empty()) << c.what;
        fs::remove_all(folder);
    }
}

// A step whose record cannot be written is not taken: with the state volume full, a
// staged copy or a staged folder is not made (the caller hears that the disk is full),
// so that no kill can leave one behind.
TEST_F(ReplaceSteps, ACopyOrAFolderThatCannotBeRecordedIsNotMade) {
    ASSERT_EQ(InEndedProcess([&] {
                  InjectedCalls::WriteGuard full([&](int fd) {
                      const std::string path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
                      return path.rfind(state + "/", 0) == 0 ? ENOSPC : 0;
                  });
                  CLocalFileSystem local;
                  CStagedFile copy(&local, Base::String::FromUtf8(folder + "/report.txt"));
                  if (copy.Create(0) != INVALID_HANDLE_VALUE || local.GetLastError() != ERROR_DISK_FULL)
                      ::_exit(2);
                  const std::string staged =
                      folder + "/" + CStagingNames::MakeName(CStagingNames::Kind::Part).ToUtf8();
                  if (local.CreateFolder(Base::String::FromUtf8(staged).c_str()) ||
                      local.GetLastError() != ERROR_DISK_FULL)
                      ::_exit(3);
                  ::_exit(0);
              }),
              0);
    EXPECT_TRUE(Names().empty());
}

} // namespace ZelvioLibTests
