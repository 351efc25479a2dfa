/*
 * Checks which folders the picker filters, the migration filter and the sync folder validator
 * accept. A fake file system answers the variable, drive and existence questions, and tables pair
 * a path with the expected verdict of the rule under test. The rules are asked through the same
 * fake object, so a test can change its variables, folders or sub-folder list between calls and
 * see the verdict move. Expected values are compared as int, 1 for taken and 0 for left out.
 */
#include "FakeFileSystem.h"

#include "zelviolib/sync/CAdvancedFolderFilter.h"
#include "zelviolib/sync/CDefaultFolderFilter.h"
#include "zelviolib/sync/CExpandedFolderFilter.h"
#include "zelviolib/sync/CMigrationFolderFilter.h"
#include "zelviolib/sync/CProtectedFolders.h"
#include "zelviolib/sync/CSyncFolderValidator.h"

#include <gtest/gtest.h>

#include <map>

namespace ZelvioLibTests {
namespace {

// A PC with the usual Linux folder variables, as its file system expands them; a
// test may change them. Every path in `folders` exists.
class VariablesFileSystem : public FakeFileSystem {
public:
    // Keys keep their percent signs because the lookup compares the whole requested text with
    // them. The home is /home/bob below a profiles folder of /home, which lets the tables tell the
    // user's own home from a neighbour such as /home/alice.
    std::map<std::u16string, std::u16string> variables = {
        {u"%windir%", u"/usr"},          {u"%programfiles%", u"/opt"},     {u"%programfiles64%", u"/opt"},
        {u"%profilesfolder%", u"/home"}, {u"%USERPROFILE%", u"/home/bob"}, {u"%SYSTEMPROFILE%", u"/root"},
        {u"%SystemDrive%", u"/"},        {u"%COMPUTERNAME%", u"pc"}};
    // The second entry makes /media/win the root of a volume of its own. The migration and
    // validator tables depend on that: both accept /media/win itself, while the migration filter
    // refuses some folders directly below it.
    std::vector<std::u16string> drives = {u"/", u"/media/win"};

    // Matches when the text is exactly one variable name, in any case: %WINDIR% gives /usr, but
    // %windir%/lib matches no key and comes back as it was passed. A name that is not in the map
    // is also returned unexpanded, which is the form an unset variable takes in the tests.
    Base::String ExpandEnvironmentVariables(const char16_t* text) override {
        for (const auto& [name, value] : variables)
            if (Base::String::EqualsIgnoreCase(name.c_str(), text))
                return value.c_str();
        return text;
    }
    Base::SmartPtr<DriveList> GetDrives() override {
        auto list = Base::MakeSmart<DriveList>();
        for (const auto& drive : drives)
            list->Add(Base::MakeSmart<CDriveInfo>(drive.c_str(), DRIVE_FIXED));
        return list;
    }
};

// The entry has the fixed name "x", size 0 and zero times, so in these tests a verdict can differ
// by the path argument and the attributes alone.
Base::SmartPtr<CFileInfo> Entry(DWORD attributes) {
    return Base::MakeSmart<CFileInfo>(u"x", 0, FILETIME {}, FILETIME {}, FILETIME {}, attributes);
}

constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kHidden = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;

// Each row is put to five filters, so the columns show how far each one opens up: /opt/app is
// closed to the standard filter and open to the expanded one, and /usr/lib is open to the advanced
// one with its default switches.
TEST(FolderFilter, PickerFiltersKeepTheUserInTheirOwnFolders) {
    VariablesFileSystem pc;
    auto standard = Base::MakeSmart<CDefaultFolderFilter>(&pc);
    auto expanded = Base::MakeSmart<CExpandedFolderFilter>(&pc);
    auto advanced = Base::MakeSmart<CAdvancedFolderFilter>(&pc);
    auto hiddenOnly = Base::MakeSmart<CAdvancedFolderFilter>(&pc);
    // Switching off system folders alone leaves hidden entries visible. That is why /usr/.hidden
    // gets 1 in this column although /usr/lib gets 0: the hidden attribute decides before the
    // system list is looked at.
    hiddenOnly->ShowSystemFolders = 0;
    auto neither = Base::MakeSmart<CAdvancedFolderFilter>(&pc);
    neither->ShowSystemFolders = 0;
    neither->ShowHiddenFiles = 0;
    const struct {
        const char16_t* path;
        DWORD attributes;
        int standard, expanded, advanced, hiddenOnly, neither;
    } cases[] = {
        {u"/", kHidden, 1, 1, 1, 1, 1},        // the root, whatever its attributes
        {u"/usr/lib", kFolder, 0, 0, 1, 0, 0}, // the system's own (also %windir%)
        {u"/USR", kFolder, 0, 0, 1, 0, 0},     // a fixed name: case ignored
        {u"/etc", kFolder, 0, 0, 1, 0, 0},
        {u"/lib64", kFolder, 0, 0, 1, 0, 0},
        {u"/opt/app", kFolder, 0, 1, 1, 0, 0},  // program folders
        {u"/optional", kFolder, 1, 1, 1, 1, 1}, // whole names, not a prefix
        {u"/home", kFolder, 1, 1, 1, 1, 1},
        {u"/home/bob/Music", kFolder, 1, 1, 1, 1, 1}, // the user's own home
        {u"/home/alice", kFolder, 0, 1, 1, 0, 0},     // another user's
        {u"/home/bobby/x", kFolder, 0, 1, 1, 0, 0},
        {u"/root", kFolder, 0, 1, 1, 0, 0},
        {u"/data/.cache", kHidden, 0, 0, 1, 1, 0}, // hidden: a leading dot
        {u"/usr/.hidden", kHidden, 0, 0, 1, 1, 0}, // hidden comes first
        {u"/data", INVALID_FILE_ATTRIBUTES, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string name = Base::String(c.path).ToUtf8();
        EXPECT_EQ(standard->IncludeFolder(c.path, Entry(c.attributes)), c.standard) << name;
        EXPECT_EQ(expanded->IncludeFolder(c.path, Entry(c.attributes)), c.expanded) << name;
        EXPECT_EQ(advanced->IncludeFolder(c.path, Entry(c.attributes)), c.advanced) << name;
        EXPECT_EQ(hiddenOnly->IncludeFolder(c.path, Entry(c.attributes)), c.hiddenOnly) << name;
        EXPECT_EQ(neither->IncludeFolder(c.path, Entry(c.attributes)), c.neither) << name;
    }
    // A null path or a null entry is answered with 0 and not with an exception. For files the
    // switch for hidden ones counts too: /data/.x passes the standard filter and is left out by
    // the one that has ShowHiddenFiles off.
    EXPECT_EQ(standard->IncludeFolder(nullptr, Entry(kFolder)), 0);
    EXPECT_EQ(standard->IncludeFolder(u"/data", nullptr), 0);
    EXPECT_EQ(standard->IncludeFile(u"/data/.x", Entry(FILE_ATTRIBUTE_HIDDEN)), 1);
    EXPECT_EQ(neither->IncludeFile(u"/data/.x", Entry(FILE_ATTRIBUTE_HIDDEN)), 0);
    EXPECT_EQ(neither->IncludeFile(u"/data/x", Entry(FILE_ATTRIBUTE_ARCHIVE)), 1);
    EXPECT_EQ(neither->IncludeFile(u"/data/x", nullptr), 0);
}

// An expansion that comes out empty, unexpanded or "/" never matches every path.
TEST(FolderFilter, AnEmptyExpansionMatchesNothing) {
    // Taken as a folder prefix, "" or "/" would cover every path, and "relative" has no root to
    // compare from. The text %windir% is what the fake returns for a variable it does not know.
    for (const char16_t* value : {u"", u"%windir%", u"/", u"relative"}) {
        VariablesFileSystem pc;
        // The computer name is a plain name and not a folder, so it keeps its value while every
        // folder variable gets the bad one.
        for (auto& [name, folder] : pc.variables)
            if (name != u"%COMPUTERNAME%")
                folder = value;
        auto standard = Base::MakeSmart<CDefaultFolderFilter>(&pc);
        EXPECT_EQ(standard->IncludeFolder(u"/data/photos", Entry(kFolder)), 1);
        EXPECT_EQ(standard->IncludeFolder(u"/etc", Entry(kFolder)), 0) << "the fixed list still holds";
        // The validator refuses a path that does not exist, so the folder has to be entered before
        // a 1 can show that the bad expansions did no harm.
        pc.folders = {u"/data/photos"};
        EXPECT_EQ(Base::MakeSmart<CSyncFolderValidator>()->IsValid(&pc, u"/data/photos"), 1);
    }
}

// The rows put system, program and home folders against loose data, on the root volume and on a
// mounted one. /media/win/HP and /HP are both refused, so that name counts directly below either
// root, while /media/win/Photos is taken.
TEST(FolderFilter, MigrationLeavesOutWhatIsNotLooseUserData) {
    VariablesFileSystem pc;
    auto filter = Base::MakeSmart<CMigrationFolderFilter>(&pc);
    const struct {
        const char16_t* path;
        int taken;
    } cases[] = {
        {u"/", 1},
        {u"/data/photos", 1},
        {u"/usr/share", 0},
        {u"/opt", 0},
        {u"/home", 0}, // homes move with the user profiles
        {u"/home/bob/Music", 0},
        {u"/media/win/Users/Bob", 0}, // a mounted Windows volume's own folders
        {u"/media/win/Program Files (x86)", 0},
        {u"/media/win/HP", 0},
        {u"/media/win/Photos", 1},
        {u"/media/win", 1},
        {u"/srv/x", 0},
        {u"/HP", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter->IncludeFolder(c.path, Entry(kFolder)), c.taken) << Base::String(c.path).ToUtf8();
    // A top-level folder whose only sub-folder is a sandbox.
    pc.subFolders = Base::MakeSmart<IFileSystem::FileInfoList>();
    pc.subFolders->Add(FakeFileSystem::Folder(u"sandbox"));
    // One sub-folder list is in place for both calls, so the depth makes the difference: Tools
    // lies directly below the volume root and is refused, Tools/deeper lies one level further down
    // and is taken. A second sub-folder beside the sandbox makes Tools acceptable again.
    EXPECT_EQ(filter->IncludeFolder(u"/media/win/Tools", Entry(kFolder)), 0);
    EXPECT_EQ(filter->IncludeFolder(u"/media/win/Tools/deeper", Entry(kFolder)), 1);
    pc.subFolders->Add(FakeFileSystem::Folder(u"other"));
    EXPECT_EQ(filter->IncludeFolder(u"/media/win/Tools", Entry(kFolder)), 1);
    EXPECT_EQ(filter->IncludeFolder(u"", Entry(kFolder)), 0);
    EXPECT_EQ(filter->IncludeFolder(u"/x", nullptr), 0);
}

// A home is refused with and without a trailing slash, yet a folder inside it is valid. Program
// folders go one level deeper: /opt and /opt/app are refused and /opt/app/data is accepted.
TEST(FolderFilter, SyncFoldersAreTheUsersOwn) {
    VariablesFileSystem pc;
    const struct {
        const char16_t* path;
        int valid;
    } cases[] = {
        {u"/", 0},
        {u"/media/win", 1}, // another volume's root
        {u"/data", 1},
        {u"/usr/share/doc", 0},
        {u"/home", 0},
        {u"/home/bob", 0},
        {u"/home/bob/", 0},
        {u"/home/bob/Music", 1},
        {u"/home/alice/Music", 0},
        {u"/root/x", 0},
        {u"/opt", 0},
        {u"/opt/app", 0},
        {u"/opt/app/data", 1},
        {u"/missing", 0},
    };
    auto validator = Base::MakeSmart<CSyncFolderValidator>();
    // Every path but /missing is made to exist first, so each 0 apart from that row comes from the
    // rule about the place and not from a missing folder.
    for (const auto& c : cases)
        if (std::u16string(c.path) != u"/missing")
            pc.folders.insert(c.path);
    for (const auto& c : cases)
        EXPECT_EQ(validator->IsValid(&pc, c.path), c.valid) << Base::String(c.path).ToUtf8();
    EXPECT_EQ(validator->IsValid(&pc, u""), 0);
    EXPECT_EQ(validator->IsValid(&pc, nullptr), 0);
    try {
        validator->IsValid(nullptr, u"/data");
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        // Exceptions are thrown as pointers here, so the handler owns the object and has to delete
        // it once the message is checked.
        EXPECT_EQ(e->Message, u"Argument pFS is NULL");
        delete e;
    }
}

// /tmp/run/home lies inside a folder that is refused as a system one. The folder Left in that home
// must still pass, while the home itself, its sibling "other" and /tmp stay refused: the test for
// the user's home has to win over the one for system folders.
TEST(FolderFilter, AHomeInsideASystemFolderStillHoldsTheUsersOwnFolders) {
    VariablesFileSystem pc;
    pc.variables[u"%USERPROFILE%"] = u"/tmp/run/home";
    for (const char16_t* path : {u"/tmp/run/home", u"/tmp/run/home/Left", u"/tmp/run/other", u"/tmp"})
        pc.folders.insert(path);
    auto validator = Base::MakeSmart<CSyncFolderValidator>();
    EXPECT_EQ(validator->IsValid(&pc, u"/tmp/run/home/Left"), 1);
    EXPECT_EQ(validator->IsValid(&pc, u"/tmp/run/home"), 0);
    EXPECT_EQ(validator->IsValid(&pc, u"/tmp/run/other"), 0);
    EXPECT_EQ(validator->IsValid(&pc, u"/tmp"), 0);
}

// The root counts as one segment, so /a/b/c gives 1 + 3 = 4. A trailing slash adds nothing:
// /opt/app/ is 1 + 2 = 3.
TEST(FolderFilter, SegmentsCountTheRootAsTheDrive) {
    EXPECT_EQ(CProtectedFolders::CountSegments(u""), 0);
    EXPECT_EQ(CProtectedFolders::CountSegments(u"/"), 1);
    EXPECT_EQ(CProtectedFolders::CountSegments(u"/a/b/c"), 4);
    EXPECT_EQ(CProtectedFolders::CountSegments(u"/opt/app/"), 3);
    try {
        CProtectedFolders::CountSegments(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"Argument DirName is NULL");
        delete e;
    }
}

} // namespace
} // namespace ZelvioLibTests
