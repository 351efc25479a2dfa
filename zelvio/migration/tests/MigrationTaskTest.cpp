// The tasks themselves: construction, order, drive choices and how a drive's new
// destination moves its folders.
#include "migration/CDataFoldersAgent.h"
#include "migration/CDriveMigrationTask.h"
#include "migration/CFolderMigrationTask.h"
#include "migration/CMigrationVolumes.h"

#include "base/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MigrationTests {
namespace {

using namespace ZelvioLib;

// Runs the action and returns the message of the exception it throws. The library's exceptions are
// thrown as pointers, so E is caught by pointer, and only E or a type derived from it is caught:
// any other exception escapes and fails the test. The caller names E, while F is deduced from the
// lambda.
template <class E, class F>
std::string ThrownMessage(F action) {
    try {
        action();
    } catch (E* e) {
        // The text has to be copied before the delete, because Message belongs to the exception
        // object.
        const std::string message = e->Message.ToUtf8();
        delete e;
        return message;
    }
    return "(nothing thrown)";
}

TEST(MigrationTask, ChecksItsArgumentsAndHangsAnEmptyParentUnderTheRoot) {
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([] { Base::MakeSmart<CMigrationTask>(u"", u"p", u"x"); }),
              "Argument id is NULL or empty");
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([] { Base::MakeSmart<CMigrationTask>(u"x", u"p", Base::String()); }),
              "Argument displayName is NULL or empty");
    auto task = Base::MakeSmart<CMigrationTask>(u"x", u"", u"X");
    EXPECT_TRUE(task->get_ParentID().IsNull());
    EXPECT_EQ(task->get_Order(), 1000u);
    EXPECT_EQ(task->get_IconId(), 1);
    // All three arguments are null, so the message also fixes which one is reported: the source
    // system.
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([&] { task->Initialize(nullptr, nullptr, nullptr); }),
              "Argument pSourceSystem is NULL");
}

TEST(MigrationTask, SortsByOrderThenByIdIgnoringCase) {
    auto tasks = Base::MakeSmart<Base::List<Base::SmartPtr<CMigrationTask>>>();
    // Added out of order on purpose. The tasks are built alike apart from their ids, so the id
    // decides the sort. With a case-sensitive comparison "drive /a" would land last, after
    // "UserProfile b", and the checks on positions 3 and 4 would fail.
    for (const char16_t* id : {u"UserProfile b", u"Folder /x", u"Drive /", u"drive /a", u"Drive /A"})
        tasks->Add(Base::MakeSmart<CMigrationTask>(id, Base::String(), u"n"));
    tasks->Sort();
    std::vector<std::string> ids;
    for (const auto& task : *tasks)
        ids.push_back(task->get_ID().ToUtf8());
    EXPECT_EQ(ids[0], "Drive /");
    EXPECT_EQ(ids[3], "Folder /x");
    EXPECT_EQ(ids[4], "UserProfile b");
    // Positions 1 and 2 hold the two equal ids. Which comes first is left open, so only their
    // equality is checked.
    EXPECT_EQ(tasks->get_Item(1)->CompareTo(tasks->get_Item(2)), 0) << "drive /a and Drive /A are equal";
}

TEST(DriveMigrationTask, TakesOnlyMountPoints) {
    auto drive = Base::MakeSmart<CDriveMigrationTask>(u"Drive /", u"MyComputer", u"Local Disk (/)");
    // In turn: a trailing slash, a relative path, an empty string, a doubled slash and a "."
    // component.
    for (const char16_t* bad : {u"/media/e/", u"media/e", u"", u"/media//e", u"/media/./e"})
        EXPECT_EQ(ThrownMessage<Base::InvalidArgumentException>([&] { drive->set_DestDrive(bad); }),
                  "val is not a valid drive string")
            << Base::String(bad).ToUtf8();
    drive->set_DestDrive(u"/media/e");
    EXPECT_EQ(drive->get_DestDrive(), u"/media/e");
}

// Builds a folder task whose pairs all run from "/s" to the same destination. The source can be
// constant because the test using this looks only at destinations.
Base::SmartPtr<CFolderMigrationTask> FolderTask(const char16_t* id, const char16_t* parent, const char16_t* dest,
                                                int pairs = 1) {
    auto task = Base::MakeSmart<CFolderMigrationTask>(id, parent, u"n");
    for (int i = 0; i < pairs; ++i)
        task->get_FolderPairs()->Add(Base::MakeSmart<CMigrationFolderPair>(Base::MakeSmart<CMigrationFolder>(u"/s"),
                                                                           Base::MakeSmart<CMigrationFolder>(dest)));
    return task;
}

TEST(DriveMigrationTask, MovesItsChildFoldersToTheChosenDrive) {
    auto drive = Base::MakeSmart<CDriveMigrationTask>(u"Drive /data", u"MyComputer", u"Data (/data)");
    // The starting drive has to fit the destinations given below, which all lie under "/".
    drive->set_DestDrive(u"/");
    auto tasks = Base::MakeSmart<CDriveMigrationTask::TaskList>();
    // The parent id differs from the drive's id in case only, and the folder must still count as
    // its child.
    const auto child = FolderTask(u"Folder /data/Projects", u"drive /DATA", u"/Projects");
    const auto deep = FolderTask(u"Folder /data/a", u"Drive /data", u"/a/b c");
    // A child of this drive, but with two folder pairs; its destination is expected to stay put.
    const auto twoPairs = FolderTask(u"Folder /data/t", u"Drive /data", u"/t", 2);
    const auto stranger = FolderTask(u"Folder /x", u"Drive /", u"/x");
    // The list shares the task objects with the local pointers, so changes made through the list
    // show up in the checks below.
    for (const auto& task : {child, deep, twoPairs, stranger})
        tasks->Add(task);
    drive->set_DestDrive(u"/media/e");
    drive->UpdateChildTasks(tasks);
    const auto dest = [](const Base::SmartPtr<CFolderMigrationTask>& task) {
        return task->get_FolderPairs()->get_Item(0)->get_DestFolder()->get_Folder().ToUtf8();
    };
    EXPECT_EQ(dest(child), "/media/e/Projects");
    // Everything below the drive is kept, subfolders and spaces included: "/a/b c" under "/"
    // becomes "/a/b c" under "/media/e".
    EXPECT_EQ(dest(deep), "/media/e/a/b c");
    EXPECT_EQ(dest(twoPairs), "/t");
    EXPECT_EQ(dest(stranger), "/x");
    // And back again: from the drive they are on now.
    drive->set_DestDrive(u"/");
    drive->UpdateChildTasks(tasks);
    // "/media/e" is taken off again and the root adds no second slash, so the result is
    // "/Projects" and not "//Projects".
    EXPECT_EQ(dest(child), "/Projects");
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([&] { drive->UpdateChildTasks(nullptr); }),
              "Argument tasks is NULL");
}

// The name is the source path with the drive and its slash removed. "/database/x" merely begins
// with the same letters as "/data" and is not below it, so it keeps its full path; so does "/data"
// itself, where nothing would be left to show.
TEST(FolderMigrationTask, IsNamedByItsPathBelowTheDrive) {
    const struct {
        const char16_t* source;
        const char16_t* drive;
        const char* name;
    } cases[] = {
        {u"/data/Photos/2020", u"/data", "Photos/2020"},
        {u"/Photos", u"/", "Photos"},
        {u"/database/x", u"/data", "/database/x"},
        {u"/data", u"/data", "/data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDataFoldersAgent::GetFolderMigrationTask(u"Folder x", u"Drive d", c.source, u"/d", c.drive)
                      ->get_DisplayName()
                      .ToUtf8(),
                  c.name);
}

// Paths are judged by where they lead: "/home/u/../../" climbs back to "/", and ".." at the root
// stays there, while "/a/../b" ends at "/b". Relative and empty paths never count.
TEST(MigrationVolumes, OnlyTheRootOfTheFileSystemIsTheWholeDrive) {
    const struct {
        const char16_t* path;
        bool whole;
    } cases[] = {
        {u"/", true},          {u"//", true},          {u"/.", true},
        {u"/home/..", true},   {u"/../..", true},      {u"/home/u/../../", true},
        {u"/home", false},     {u"/media/disk", false}, {u"/home/u/Documents", false},
        {u"/a/../b", false},   {u"home", false},       {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMigrationVolumes::IsWholeDrive(c.path), c.whole) << Base::String(c.path).ToUtf8();
}

// A folder variable a PC does not define stays "%NAME%" in the path and is no folder; a
// '%' in a folder's own name is a character like any other.
TEST(MigrationVolumes, OnlyAFolderVariableLeftUnexpandedMakesAPathNoFolder) {
    // Percent signs alone do not disqualify a path: "%/%", "%1%" and "%%" all pass, whereas a
    // variable name between two signs fails wherever it stands in the path. A relative or empty
    // path is no folder even without any percent sign.
    const struct {
        const char16_t* path;
        bool folder;
    } cases[] = {
        {u"/home/u/Down 100%", true},        {u"/home/u/50%off/x", true},   {u"/home/u/%/%", true},
        {u"/home/u/%1%", true},              {u"/home/u/a%%b", true},       {u"%CSIDL_MYMUSIC%", false},
        {u"/home/u/%CSIDL_MYMUSIC%", false}, {u"/x/%USERNAME%/y", false},   {u"relative/folder", false},
        {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMigrationVolumes::IsFolderPath(c.path), c.folder) << Base::String(c.path).ToUtf8();
}

} // namespace
} // namespace MigrationTests
