// What a process that ended mid-write leaves on the volumes users carry files on (vfat,
// exFAT and NTFS, mounted as a desktop here mounts them): no birth times, no unnamed
// files, on vfat and exFAT no user attributes. The next start still finds each file it
// left by the record alone, and removes only what that record proves the program's.
#include "EndedProcess.h"
#include "InjectedCalls.h"
#include "PrivateMounts.h"
#include "TempFolder.h"
#include "VolumeContents.h"

#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/remote/CPeerFileSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLibTests {
namespace {

using namespace ZelvioLib;
namespace fs = std::filesystem;
using Volume = PrivateMounts::Volume;

using VolumeContents::Names;
using VolumeContents::Read;

// A volume of each kind, fresh for each test, with the state and the Trash of the
// user's home outside it.
class OnARemovableVolume : public ::testing::TestWithParam<Volume> {
protected:
    void SetUp() override {
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        fs::create_directories(volume);
        if (!mounts.Image(GetParam(), temp.Bytes("volume.img"), volume)) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount a " << PrivateMounts::Name(GetParam()) << " image: " << mounts.Told();
            GTEST_SKIP() << "cannot mount a " << PrivateMounts::Name(GetParam()) << " image: " << mounts.Told();
        }
        fs::create_directories(folder);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    // Runs body in a child process with this test's state folder, ended as a killed
    // process ends (no clean-up); true when the body held.
    bool InEndedProcess(const std::function<bool()>& body) {
        return ExitOfEndedProcess(state, [&] { return body() ? 0 : 1; }) == 0;
    }
    // What the volume's Trash and the home's hold, by contents.
    std::vector<std::string> Trashed() const {
        return VolumeContents::Trashed({volume + "/.Trash-" + std::to_string(::geteuid()), data + "/Trash"});
    }

    TempFolder temp;
    const std::string volume = temp.Bytes("stick");
    const std::string folder = volume + "/Documents";
    const std::string state = temp.Bytes("state");
    const std::string data = temp.Bytes("data");
    PrivateMounts mounts; // unmounted before the folder goes
};

// The other PC writes new files under their final names; the process ends half-way,
// and the user saves over one of them at once. At the next start the half-written file
// goes and nothing the user wrote is lost: the one saved over goes to the Trash. vfat
// and exFAT keep times to the second (or two), where a write soon after the program's
// leaves no trace: there nothing proves either file unchanged, and both go to the Trash.
TEST_P(OnARemovableVolume, APeersWriteCutShortGoesAtTheNextStart) {
    const std::string dir = folder;
    ASSERT_TRUE(InEndedProcess([dir] {
        CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
        for (const char* name : {"/half.bin", "/changed.bin"}) {
            const HANDLE handle =
                session.CreateFile(Base::String::FromUtf8(dir + name).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
            DWORD written = 0;
            if (handle == INVALID_HANDLE_VALUE ||
                !session.Run([&](CLocalFileSystem& local) { return local.WriteFile_(handle, "half", 4, &written); }))
                return false;
        }
        return true;
    }));
    // Saved over (the vfat driver used here writes no further into a file it did not
    // make empty).
    std::ofstream(folder + "/changed.bin") << "the user's version";
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 2);
    EXPECT_TRUE(Names(folder).empty());
    const std::vector<std::string> trashed = GetParam() == Volume::Ntfs
                                                 ? std::vector<std::string> {"the user's version"}
                                                 : std::vector<std::string> {"half", "the user's version"};
    EXPECT_EQ(Trashed(), trashed);
}

// A copy is made under its name on these volumes; the process ends the instant it
// exists, before it is held. The next start finds it through the record, written
// before the name appeared, and moves the empty file to the Trash. A copy that was
// written, put in place and confirmed on the volume by its batch's flush stays where it
// is.
TEST_P(OnARemovableVolume, ACopyCutShortAsItIsMadeGoesAtTheNextStart) {
    const std::string dir = folder;
    ASSERT_TRUE(InEndedProcess([dir] {
        auto local = Base::MakeSmart<CLocalFileSystem>();
        CStagedFile done(local.get(), Base::String::FromUtf8(dir + "/done.txt"));
        const HANDLE handle = done.Create(0);
        DWORD written = 0;
        if (handle == INVALID_HANDLE_VALUE || !local->WriteFile_(handle, "whole", 5, &written))
            return false;
        local->CloseFile(handle);
        if (done.Commit(0, false) != 0 || !local->FlushWrites(IFileSystem::Unconfirmed::TakenBack))
            return false;
        InjectedCalls::FlockGuard endAtTheHold([&](int fd, int) {
            if (InjectedCalls::PathOf(fd).rfind(dir + "/", 0) == 0)
                ::_exit(0);
            return 0;
        });
        CStagedFile cut(local.get(), Base::String::FromUtf8(dir + "/report.txt"));
        cut.Create(0);
        return false; // not ended at the hold
    }));
    ASSERT_EQ(Names(folder).size(), 2u) << "the copy was made";
    EXPECT_EQ(CAbandonedSteps::RemoveAbandoned(state), 1);
    EXPECT_EQ(Names(folder), std::vector<std::string> {"done.txt"});
    EXPECT_EQ(Read(folder + "/done.txt"), "whole");
    EXPECT_EQ(Trashed(), std::vector<std::string> {""});
}

// These drivers cannot refuse a replacement in a rename themselves: a folder is still
// renamed (as a sync puts a folder it filled in place), never over another entry nor
// into itself, and deleted into the volume's Trash, whole. The FUSE vfat driver used
// here shows a renamed folder empty: there no folder is renamed, and nothing is lost.
TEST_P(OnARemovableVolume, AFolderIsRenamedAndTrashedWithoutReplacingAnything) {
    fs::create_directories(folder + "/filled/sub");
    std::ofstream(folder + "/filled/sub/a.txt") << "kept";
    fs::create_directories(folder + "/other");
    std::ofstream(folder + "/other/b.txt") << "the user's";
    CLocalFileSystem local;
    const auto text = [](const std::string& path) { return Base::String::FromUtf8(path); };
    struct Case {
        const char* what;
        std::string from, to;
        bool renamed;
    };
    const Case cases[] = {
        {"to a free name", folder + "/filled", folder + "/placed", GetParam() != Volume::Vfat},
        {"onto another folder", folder + "/placed", folder + "/other", false},
        {"into itself", folder + "/placed", folder + "/placed/sub/inner", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local.RenameFile(text(c.from).c_str(), text(c.to).c_str()), c.renamed ? TRUE : FALSE) << c.what;
        EXPECT_EQ(Read(folder + (GetParam() == Volume::Vfat ? "/filled" : "/placed") + "/sub/a.txt"), "kept")
            << c.what;
        EXPECT_EQ(Read(folder + "/other/b.txt"), "the user's") << c.what;
    }
    if (GetParam() == Volume::Vfat)
        return;
    EXPECT_TRUE(local.DeleteFolder(text(folder + "/placed").c_str()));
    EXPECT_EQ(Names(folder), std::vector<std::string> {"other"});
    EXPECT_EQ(Read(volume + "/.Trash-" + std::to_string(::geteuid()) + "/files/placed/sub/a.txt"), "kept");
}

INSTANTIATE_TEST_SUITE_P(Volumes, OnARemovableVolume, ::testing::Values(Volume::Vfat, Volume::Exfat, Volume::Ntfs),
                         [](const ::testing::TestParamInfo<Volume>& info) {
                             return std::string(PrivateMounts::Name(info.param));
                         });

} // namespace
} // namespace ZelvioLibTests
