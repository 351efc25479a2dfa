// Detection over two scripted PCs: which tasks a scan offers, with their ids,
// parents, names, icons, flags and folders; the drive mapping; the folders the user
// adds; and scans that fail.
#include "ScriptedFileSystem.h"
#include "TestEngine.h"

#include "migration/CDataFoldersAgent.h"
#include "migration/CDriveList.h"
#include "migration/CDriveMigrationTask.h"
#include "migration/CFolderMigrationTask.h"
#include "migration/CMigrationTaskDetector.h"
#include "migration/CScanAsyncTask.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace MigrationTests {
namespace {

// Keeps a null string apart from an empty one in the expected lines; the parent of a group reads
// "(null)".
std::string Utf8(const Base::String& s) { return s.IsNull() ? "(null)" : s.ToUtf8(); }

// One line per task: id | parent | name | icon | checked | editable/destination editable | folders.
std::string Describe(CMigrationTask* task) {
    std::string line = Utf8(task->get_ID()) + " | " + Utf8(task->get_ParentID()) + " | " +
                       Utf8(task->get_DisplayName()) + " | " + std::to_string(task->get_IconId()) + " | " +
                       std::to_string(task->get_Checked()) + " | " + std::to_string(task->get_Editable()) + "/" +
                       std::to_string(task->get_DestinationEditable());
    // The cast gives null for other kinds of task, so the line of a group ends after its flags.
    if (auto* folder = dynamic_cast<CFolderMigrationTask*>(task)) {
        // The number after the dash counts the sub-folders excluded on the source side:
        // "/home/alice/Documents -> /home/al/Docs -4" leaves out four names.
        const auto pairs = folder->get_FolderPairs();
        for (const auto& pair : *pairs)
            line += " | " + Utf8(pair->get_SourceFolder()->get_Folder()) + " -> " +
                    Utf8(pair->get_DestFolder()->get_Folder()) + " -" +
                    std::to_string(pair->get_SourceFolder()->get_ExcludedSubfolders()->get_Count());
    }
    if (auto* drive = dynamic_cast<CDriveMigrationTask*>(task))
        line += " | " + Utf8(drive->get_SourceDrive()) + " -> " + Utf8(drive->get_DestDrive());
    return line;
}

// Scripts alice's old PC and al's new one. Several of the old PC's entries break one rule of the
// scan each, so the full list of tasks shows which rows are dropped. Tests change the scripts
// first and then call Detected.
class Detection : public ::testing::Test {
protected:
    void SetUp() override {
        old->drives = {u"/", u"/data"};
        old->labels[u"/data"] = u"Data";
        old->variables = {
            {u"USERNAME", u"alice"},
            {u"USERPROFILE", u"/home/alice"},
            {u"profilesfolder", u"/home"},
            {u"CSIDL_MYDOCUMENTS", u"/home/alice/Documents"},
            {u"CSIDL_MYPICTURES", u"/home/alice/Pictures"},
            {u"CSIDL_MYMUSIC", u"/home/alice/"},          // the home itself
            {u"CSIDL_MYVIDEO", u"/home/alice/Videos"},    // cannot be read
            {u"CSIDL_DOWNLOADS", u"/home/alice/Downloads"}, // the new PC has none
            {u"CSIDL_DESKTOP", u"Desktop"},               // not absolute
        };
        // Of all these folders, the first test expects only /Photos and /data/Photos to be offered
        // as data folders; the system, program and home folders must not show up as such.
        for (const char16_t* folder : {u"/Photos", u"/home/alice/Documents", u"/home/alice/Pictures",
                                       u"/home/alice/Videos", u"/home/alice/Downloads", u"/home/bob", u"/usr/share",
                                       u"/etc", u"/data/Photos", u"/data/Windows", u"/data/Program Files (x86)",
                                       u"/data/.quolvex-0123", u"/data/Old/Sandbox", u"/data/locked"})
            old->AddFolder(folder);
        // Videos is an absolute path on both PCs and not a home, so only the failed listing keeps
        // it out of the tasks.
        old->unreadable = {u"/home/alice/Videos", u"/data/locked"};
        // Music is an ordinary folder on this PC, so its row is dropped for the old PC's side
        // alone, where it is the home written with a slash at the end.
        fresh->variables = {
            {u"USERNAME", u"al"},
            {u"USERPROFILE", u"/home/al"},
            {u"CSIDL_MYDOCUMENTS", u"/home/al/Docs"},
            {u"CSIDL_MYPICTURES", u"/home/al/Pictures"},
            {u"CSIDL_MYMUSIC", u"/home/al/Music"},
            {u"CSIDL_MYVIDEO", u"/home/al/Videos"},
        };
        // With direction 1 the first system is the source and the second the destination.
        engine->Use(new TestSystem(old), new TestSystem(fresh));
        engine->set_Direction(1);
    }

    std::vector<std::string> Detected() {
        std::vector<std::string> lines;
        // A failed scan gets a line of its own, so that it cannot pass for a scan that offered
        // nothing.
        if (engine->DetectTasks() == 0)
            return {"(failed)"};
        const auto tasks = engine->GetTasks();
        for (const auto& task : *tasks)
            lines.push_back(Describe(task));
        return lines;
    }

    // The tests keep hold of the same file systems the engine works on, which is why a change to a
    // script after SetUp still reaches the next scan.
    Base::SmartPtr<ScriptedFileSystem> old = new ScriptedFileSystem();
    Base::SmartPtr<ScriptedFileSystem> fresh = new ScriptedFileSystem();
    Base::SmartPtr<TestEngine> engine = new TestEngine();
};

TEST_F(Detection, OffersTheUsersReadableFoldersAndTheDataFoldersOfEachDrive) {
    // The new PC has no /data, so that drive goes into the home under its label, /home/al/Data,
    // and its folders follow it there. /Photos goes into the home too, although its drive / maps
    // to itself. The user's folders start ticked, the drives and data folders do not.
    const std::vector<std::string> expected = {
        "UserProfile alice | (null) | alice | 35 | 1 | 0/0",
        "UserProfile DataFolder %CSIDL_MYDOCUMENTS% | UserProfile alice | Documents | 22 | 1 | 1/0"
        " | /home/alice/Documents -> /home/al/Docs -4",
        "UserProfile DataFolder %CSIDL_MYPICTURES% | UserProfile alice | Pictures | 23 | 1 | 1/0"
        " | /home/alice/Pictures -> /home/al/Pictures -0",
        "MyComputer | (null) | Computer | 6 | 0 | 0/0",
        "Drive / | MyComputer | Local Disk (/) | 17 | 0 | 1/1 | / -> /",
        "Folder /Photos | Drive / | Photos | 1 | 0 | 1/1 | /Photos -> /home/al/Photos -0",
        "Drive /data | MyComputer | Data (/data) | 17 | 0 | 1/1 | /data -> /home/al/Data",
        "Folder /data/Photos | Drive /data | Photos | 1 | 0 | 1/1 | /data/Photos -> /home/al/Data/Photos -0",
    };
    EXPECT_EQ(Detected(), expected);
}

// A volume whose label is only its mount point (the root volume's is "/") reads by its
// kind, as the file browser's tree names it, never "/ (/)".
TEST_F(Detection, AVolumeLabelledOnlyByItsMountPointIsALocalDisk) {
    old->labels[u"/"] = u"/";
    // This label equals the last part of /data and so says nothing new. The fixture's label "Data"
    // differs in case and is kept, as "Data (/data)".
    old->labels[u"/data"] = u"data";
    std::vector<std::string> drives;
    // A search from the end that may only match at position 0 is a test for the line's beginning.
    // Cutting at " | 17" drops the icon and what follows it.
    for (const std::string& line : Detected())
        if (line.rfind("Drive ", 0) == 0)
            drives.push_back(line.substr(0, line.find(" | 17")));
    EXPECT_EQ(drives, (std::vector<std::string>{"Drive / | MyComputer | Local Disk (/)",
                                                "Drive /data | MyComputer | Local Disk (/data)"}));
}

// A German desktop's documents folder is shown by its own name, as the desktop shows
// it; the task's id stays the variable's, which settings and the peer know.
TEST_F(Detection, AUserFolderIsShownByTheNameTheOldPcsDesktopGivesIt) {
    old->variables[u"CSIDL_MYDOCUMENTS"] = u"/home/alice/Dokumente";
    // The folder is added to the tree as well, because GetFolderTask lists the source before it
    // offers it.
    old->AddFolder(u"/home/alice/Dokumente");
    const std::vector<std::string> detected = Detected();
    // Stops the test here if the list is too short, since the next line reads the second entry.
    ASSERT_GE(detected.size(), 2u);
    EXPECT_EQ(detected[1].substr(0, detected[1].find(" | 22")),
              "UserProfile DataFolder %CSIDL_MYDOCUMENTS% | UserProfile alice | Dokumente");
}

TEST_F(Detection, TheOtherDirectionSwapsThePcs) {
    // Both the order of the systems and the direction are turned round, so alice's PC is the
    // source again and the line must equal the one from direction 1.
    engine->Use(new TestSystem(fresh), new TestSystem(old));
    engine->set_Direction(2);
    const std::vector<std::string> detected = Detected();
    ASSERT_GE(detected.size(), 2u);
    EXPECT_EQ(detected[1], "UserProfile DataFolder %CSIDL_MYDOCUMENTS% | UserProfile alice | Documents | 22 | 1 | "
                           "1/0 | /home/alice/Documents -> /home/al/Docs -4");
}

TEST_F(Detection, GroupsWithoutFoldersAreLeftOut) {
    // Without a name there is no user group, and as the script defines no public variables the
    // public group stays empty too.
    old->variables.erase(u"USERNAME");
    // Now the new PC has a /data of its own, so the drive maps to the same place and not into the
    // home.
    fresh->drives = {u"/", u"/data"};
    old->drives = {u"/data"};
    // The drive can still be read but holds no folders. Unlike the user and public groups, the
    // computer and its drive are offered even so.
    old->tree[u"/data"] = {};
    EXPECT_EQ(Detected(), (std::vector<std::string> {"MyComputer | (null) | Computer | 6 | 0 | 0/0",
                                                     "Drive /data | MyComputer | Data (/data) | 17 | 0 | 1/1 | /data -> /data"}));
}

TEST_F(Detection, HomesOnAVolumeOfTheirOwnAreNotDataFolders) {
    // /data is no longer in the list of drives and therefore turns up as a plain folder of /.
    // /home becomes a drive, but alice and bob below it are homes and are not offered, while the
    // disk mounted inside alice's home is searched like others.
    old->drives = {u"/", u"/home", u"/home/alice/disk"};
    old->AddFolder(u"/home/alice/disk/Photos");
    std::vector<std::string> drives;
    // The user's folder tasks are not caught here, as their ids begin with "UserProfile" and not
    // with "Folder".
    for (const std::string& line : Detected())
        if (line.rfind("Drive ", 0) == 0 || line.rfind("Folder ", 0) == 0)
            drives.push_back(line.substr(0, line.find(" | ")));
    EXPECT_EQ(drives, (std::vector<std::string> {"Drive /", "Folder /Photos", "Folder /data", "Drive /home", "Drive /home/alice/disk",
                                                 "Folder /home/alice/disk/Photos"}));
}

TEST_F(Detection, FailedScansKeepThePreviousTasks) {
    ASSERT_EQ(engine->DetectTasks(), 1);
    const int count = engine->GetTasks()->get_Count();
    fresh->drives.clear(); // a new PC without fixed drives
    EXPECT_EQ(engine->DetectTasks(), 0);
    // The drives come back first, so the next failure can only be due to the lost peer.
    fresh->drives = {u"/"};
    old->lost = true; // the peer went away during the scan
    EXPECT_EQ(engine->DetectTasks(), 0);
    engine->set_Direction(0);
    EXPECT_EQ(engine->DetectTasks(), 0);
    // Three failed scans lie between the two counts; had one of them stored a partial or empty
    // list, the numbers would differ.
    EXPECT_EQ(engine->GetTasks()->get_Count(), count);
}

TEST_F(Detection, TheScanTaskReportsAFailedRemoteCallAsAFailedScan) {
    old->lost = true;
    // Starts at a value the scan does not return, so the 0 below must have come from the task.
    int result = -1;
    ASSERT_EQ(engine->get_ScanTask()->Start(nullptr), 1);
    // This wait is short: the detection fails, and Run returns before it reaches its pauses.
    engine->get_ScanTask()->WaitForResult(&result);
    EXPECT_EQ(result, 0);
}

TEST_F(Detection, ATopLevelFolderTheNewPcHasKeepsItsPlace) {
    // Without this entry the same folder would go to /home/al/Photos, as the first test expects.
    fresh->folders = {u"/Photos"};
    const std::vector<std::string> detected = Detected();
    EXPECT_NE(std::find(detected.begin(), detected.end(),
                        "Folder /Photos | Drive / | Photos | 1 | 0 | 1/1 | /Photos -> /Photos -0"),
              detected.end());
}

TEST(DriveList, ADriveTheNewPcLacksGoesIntoTheHomeUnderItsLabelOrMountName) {
    Base::SmartPtr<ScriptedFileSystem> fresh = new ScriptedFileSystem();
    fresh->drives = {u"/", u"/media/Data"};
    fresh->variables = {{u"USERPROFILE", u"/home/al"}};
    auto list = Base::MakeSmart<CDriveList>();
    ASSERT_EQ(list->Initialize(fresh), 1);
    // A mount point is matched with its case, so /media/data is not /media/Data and goes into the
    // home, named after its last part because the label is empty. The label "A/B" becomes A_B to
    // stay a single folder, and ".." is no folder name at all, so the mount name x takes its
    // place. The root maps to itself whatever its label.
    const struct {
        const char16_t* root;
        const char16_t* label;
        const char16_t* mapped;
    } cases[] = {
        {u"/media/Data", u"Photos", u"/media/Data"}, {u"/media/data", u"", u"/home/al/data"},
        {u"/mnt/x", u"Backup Disk", u"/home/al/Backup Disk"}, {u"/mnt/x", u"A/B", u"/home/al/A_B"},
        {u"/mnt/x", u"..", u"/home/al/x"},           {u"/", u"Root", u"/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list->MapDriveRoot(c.root, c.label), c.mapped) << Base::String(c.root).ToUtf8();
}

TEST(DriveList, MapsADriveToTheSameMountPointElseToTheRootWhenTheHomeIsUnknown) {
    // The script defines no USERPROFILE, so there is no home to put a drive in, and / is what
    // remains.
    Base::SmartPtr<ScriptedFileSystem> fresh = new ScriptedFileSystem();
    fresh->drives = {u"/", u"/media/Data", u"/srv/e"};
    auto list = Base::MakeSmart<CDriveList>();
    EXPECT_EQ(list->MapDriveRoot(u"/media/Data"), u"") << "before Initialize";
    ASSERT_EQ(list->Initialize(fresh), 1);
    // A well-formed root that the new PC lacks falls back to /. One that is not in plain form,
    // with a slash at the end, without one at the start or with a ".." part, gives an empty string
    // instead.
    const struct {
        const char16_t* root;
        const char16_t* mapped;
    } cases[] = {
        {u"/media/Data", u"/media/Data"}, {u"/srv/e", u"/srv/e"}, {u"/media/data", u"/"}, {u"/z", u"/"},
        {u"/", u"/"},                     {u"/srv/e/", u""},      {u"srv/e", u""},        {u"/a/../b", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list->MapDriveRoot(c.root), c.mapped) << Base::String(c.root).ToUtf8();
    // The same list may be initialized again, and it fails once the new PC reports no drives.
    fresh->drives.clear();
    EXPECT_EQ(list->Initialize(fresh), 0);
}

TEST(UserAddedFolder, HangsUnderTheDriveThatHoldsIt) {
    Base::SmartPtr<ScriptedFileSystem> old = new ScriptedFileSystem();
    // Both drives contain /media/F/Work; the deeper one has to become the parent, while /Work
    // belongs to /.
    old->drives = {u"/", u"/media/F"};
    const auto task = CDataFoldersAgent::GetUserAddedFolderMigrationTask(old, u"/media/F/Work", u"/srv/Work");
    ASSERT_FALSE(task.IsNull());
    EXPECT_EQ(Describe(task), "UserAddedFolder /media/F/Work | Drive /media/F | Work | 1 | 1 | 1/1 | /media/F/Work -> "
                              "/srv/Work -0");
    EXPECT_EQ(Describe(CDataFoldersAgent::GetUserAddedFolderMigrationTask(old, u"/Work", u"/Work")),
              "UserAddedFolder /Work | Drive / | Work | 1 | 1 | 1/1 | /Work -> /Work -0");
    // The source must already be an absolute path, as folder variables are not expanded for a
    // folder the user adds.
    for (const char16_t* bad : {u"Work", u"%CSIDL_PERSONAL%/Work", u"%CSIDL_PERSONAL%"})
        EXPECT_TRUE(CDataFoldersAgent::GetUserAddedFolderMigrationTask(old, bad, u"/Work").IsNull())
            << Base::String(bad).ToUtf8();
    // The same holds for the destination, even when the source is good.
    EXPECT_TRUE(CDataFoldersAgent::GetUserAddedFolderMigrationTask(old, u"/Work", u"Work").IsNull());
}

TEST_F(Detection, AUserAddedFolderNeedsItsDriveTask) {
    ASSERT_EQ(engine->DetectTasks(), 1);
    // /data/Work was not added to the script. The engine accepts the task because its parent
    // "Drive /data" is among the detected ones.
    EXPECT_EQ(engine->AddMigrationTask(CDataFoldersAgent::GetUserAddedFolderMigrationTask(old, u"/data/Work", u"/Work")),
              1);
    ASSERT_FALSE(engine->GetTaskTree().IsNull());
    EXPECT_EQ(engine->get_TreeStale(), 0);
    // A drive the scan did not offer (here: not a fixed drive of the old PC any more).
    old->drives = {u"/", u"/data", u"/media/usb"};
    // The old PC lists this drive by now, so a task can be made for it, but the engine's tasks
    // date from the earlier scan and have no "Drive /media/usb" to hang it under. The refused task
    // must leave the tree usable.
    EXPECT_EQ(engine->AddMigrationTask(CDataFoldersAgent::GetUserAddedFolderMigrationTask(old, u"/media/usb/x", u"/x")),
              0);
    EXPECT_FALSE(engine->GetTaskTree().IsNull());
}

} // namespace
} // namespace MigrationTests
