// The folder tree over an in-memory file system that counts its calls, as the other
// PC's would cost one remote call each.
#include "MemoryFileSystem.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "uilib/QtText.h"
#include "zelviolib/sync/CFolderFilter.h"
#include "zelviolib/model/CStagingNames.h"

#include <gtest/gtest.h>

namespace FileBrowserTests {
namespace {

// Lets everything through, counting the folders it is asked about.
class CountingFilter : public ZelvioLib::CFolderFilter {
public:
    // Counts first and then hands back the base class's own answer, so a tree with this filter
    // shows the same folders as one with a plain CFolderFilter.
    int IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info) override {
        ++asked;
        return ZelvioLib::CFolderFilter::IncludeFolder(path, info);
    }
    int asked = 0;
};

// Googletest builds a new fixture object for each test, so the call counters start afresh and a
// folder erased in one test is still there in the next.
class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the tests address these drives by row, with / at 0, /media/usb at 1
        // and /mnt/data at 2. The last two also lie below /, so their paths could be reached by
        // two routes.
        fs.drives = {{u"/", DRIVE_FIXED}, {u"/media/usb", DRIVE_REMOVABLE}, {u"/mnt/data", DRIVE_FIXED}};
        fs.labels[u"/mnt/data"] = u"Data";
        // The lower-case "empty" is there for the sort order: it comes between Documents and Music
        // only when case is ignored, while a comparison by character code would put it after
        // Music.
        for (const char16_t* folder : {u"/media", u"/media/usb", u"/mnt", u"/mnt/data", u"/home", u"/home/ann",
                                       u"/home/ann/Documents", u"/home/ann/Music", u"/home/ann/.cache",
                                       u"/home/ann/Documents/Work", u"/home/Bob", u"/home/ann/empty"})
            fs.AddFolder(folder);
        // The name comes from MakeName instead of a literal, so the test keeps matching whatever
        // form the program gives its temporary names.
        fs.AddFolder(u"/home/ann/" + std::u16string(ZelvioLib::CStagingNames::MakeName(
                                         ZelvioLib::CStagingNames::Kind::Part).View()));
        fs.AddFile(u"/home/ann/notes.txt");
        filter = new CountingFilter;
        ASSERT_TRUE(tree.Initialize(&fs));
        tree.set_FolderFilter(filter);
    }

    // Returns the display texts in row order, so comparing the result with a list checks the
    // sorting and also that no extra row is present.
    std::vector<std::string> Children(const QModelIndex& parent) {
        std::vector<std::string> names;
        for (int row = 0; row < model().rowCount(parent); ++row)
            names.push_back(model().index(row, 0, parent).data().toString().toStdString());
        return names;
    }
    CFileSystemTreeModel& model() { return tree.Model(); }

    // Members are destroyed in reverse order, so the tree goes before the file system whose
    // address it got in SetUp. Keep fs declared ahead of tree.
    MemoryFileSystem fs;
    Base::SmartPtr<CountingFilter> filter;
    CFileSystemTreeCtrl tree;
};

TEST_F(FolderTreeTest, DrivesAreMountPointsWithTheirLabels) {
    // In Qt an invalid index stands for the invisible root, whose children here are the drives.
    // Only /mnt/data has a label; the other two fall back to a text for their drive type.
    EXPECT_EQ(Children(QModelIndex()),
              (std::vector<std::string>{"Local Disk (/)", "Removable Media (/media/usb)", "Data (/mnt/data)"}));
    EXPECT_EQ(tree.GetItemPath(model().index(2, 0)), u"/mnt/data");
}

TEST_F(FolderTreeTest, HasSubFoldersIsAskedOncePerNode) {
    const QModelIndex root = model().index(0, 0);
    // SetUp may already have caused listings, so the test compares with this starting count and
    // not with zero.
    const int before = fs.Calls("GetSubFolders");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(model().hasChildren(root));
        EXPECT_FALSE(model().hasChildren(model().index(1, 0))); // /media/usb is empty
    }
    // Two nodes are asked five times each, yet only two calls may result. The "no" for /media/usb
    // must be remembered just like the "yes" for the root.
    EXPECT_EQ(fs.Calls("GetSubFolders"), before + 2);

    tree.SelectPath(u"/home/ann");
    const QModelIndex ann = tree.FindItemByPath(u"/home/ann");
    ASSERT_TRUE(ann.isValid());
    // Sorted ignoring case; the program's temporary folder is never shown, hidden
    // folders are (this filter lets them through) and are drawn dimmed.
    EXPECT_EQ(Children(ann), (std::vector<std::string>{".cache", "Documents", "empty", "Music"}));
    // Each child is asked once, however often the view or the test asks the model.
    for (int pass = 0; pass < 3; ++pass)
        for (int row = 0; row < model().rowCount(ann); ++row)
            model().hasChildren(model().index(row, 0, ann));
    // The passes above put 12 questions to the model, three for each of four children, and each
    // folder may still have been listed only once.
    for (const char16_t* child : {u"/home/ann/.cache", u"/home/ann/Documents", u"/home/ann/empty", u"/home/ann/Music"})
        EXPECT_EQ(fs.subFolderListings[child], 1) << Base::String(child).ToUtf8();
    EXPECT_LE(fs.subFolderListings[u"/home/ann"], 2); // asked at most once, and listed
    EXPECT_TRUE(model().hasChildren(tree.FindItemByPath(u"/home/ann/Documents")));
    EXPECT_FALSE(model().hasChildren(tree.FindItemByPath(u"/home/ann/empty")));

    // Refreshing a node lists it again and asks its new children once more.
    tree.RefreshItem(ann);
    EXPECT_TRUE(tree.isExpanded(ann));
    for (int pass = 0; pass < 3; ++pass)
        for (int row = 0; row < model().rowCount(ann); ++row)
            model().hasChildren(model().index(row, 0, ann));
    // One listing came before the refresh and one after it, since the refresh must drop the
    // remembered answer.
    EXPECT_EQ(fs.subFolderListings[u"/home/ann/Music"], 2);
    EXPECT_LE(fs.subFolderListings[u"/home/ann"], 4);
}

TEST_F(FolderTreeTest, FindItemByPathMatchesNamesExactly) {
    tree.SelectPath(u"/home/ann/Documents");
    EXPECT_EQ(tree.GetSelectedPath(), u"/home/ann/Documents");
    EXPECT_TRUE(tree.isExpanded(tree.FindItemByPath(u"/home/ann/Documents")));
    EXPECT_TRUE(tree.FindItemByPath(u"/home/ann/Documents/").isValid());
    // Lookup respects case although sorting ignores it: "documents" and "Documents" can be two
    // different folders.
    EXPECT_FALSE(tree.FindItemByPath(u"/home/ann/documents").isValid());
    EXPECT_FALSE(tree.FindItemByPath(u"/home/nobody").isValid());
    EXPECT_FALSE(tree.FindItemByPath(u"").isValid());
    // The path also lies below the / drive, so this checks that the lookup finds a node which
    // gives the same path back.
    EXPECT_EQ(tree.GetItemPath(tree.FindItemByPath(u"/mnt/data")), u"/mnt/data");
}

TEST_F(FolderTreeTest, AVanishedFolderSelectsNothingThenTheFirstDriveOnRefresh) {
    tree.SelectPath(u"/home/ann/Music");
    ASSERT_EQ(tree.GetSelectedPath(), u"/home/ann/Music");
    // The folder goes without the tree being told. Its node was selected a moment ago, so the
    // second SelectPath must ask the file system and not rely on the nodes it has.
    fs.entries.erase(u"/home/ann/Music");
    tree.SelectPath(u"/home/ann/Music");
    EXPECT_TRUE(tree.GetSelectedPath().IsNull());

    tree.SelectPath(u"/home/ann/Documents");
    fs.entries.erase(u"/home/ann/Documents/Work");
    fs.entries.erase(u"/home/ann/Documents");
    tree.Refresh();
    // The fallback is the first drive, not the nearest surviving parent, which would be /home/ann.
    EXPECT_EQ(tree.GetSelectedPath(), u"/");
}

TEST_F(FolderTreeTest, InsertNewFolderSelectsTheNewChild) {
    tree.SelectPath(u"/home/ann");
    fs.AddFolder(u"/home/ann/New Folder");
    Base::String followed;
    // Set after the first SelectPath, so followed can only hold a path reported from here on, by
    // the insertion.
    tree.onSelectedPathChanged = [&](const Base::String& path) { followed = path; };
    const QModelIndex child = tree.InsertNewFolder(u"New Folder");
    ASSERT_TRUE(child.isValid());
    EXPECT_EQ(tree.GetSelectedPath(), u"/home/ann/New Folder");
    EXPECT_EQ(followed, u"/home/ann/New Folder");
    // InsertNewFolder adds a node for a folder that already exists on the file system; it does not
    // create one, so a name without a folder gives an invalid index.
    EXPECT_FALSE(tree.InsertNewFolder(u"Missing").isValid());
}

TEST_F(FolderTreeTest, RenameUsesTheSharedNameCheck) {
    tree.SelectPath(u"/home/ann/Music");
    const QModelIndex music = tree.FindItemByPath(u"/home/ann/Music");
    for (const char16_t* bad : {u"", u".", u"..", u"a/b"})
        EXPECT_FALSE(tree.RenameItem(music, bad)) << Base::String(bad).ToUtf8();
    // Bad names must be turned down before the file system is reached, which on the other PC would
    // cost a remote call.
    EXPECT_EQ(fs.Calls("RenameFile"), 0);
    EXPECT_FALSE(tree.RenameItem(tree.FindItemByPath(u"/mnt/data"), u"Other")); // a drive
    ASSERT_TRUE(tree.RenameItem(music, u"Songs"));
    EXPECT_TRUE(fs.entries.count(u"/home/ann/Songs"));
    // The index taken before the rename is used again on purpose: the node is renamed in place.
    // Songs also sorts last among its siblings, as Music did, so its row stays the same.
    EXPECT_EQ(tree.GetItemPath(music), u"/home/ann/Songs");
    EXPECT_EQ(music.data().toString(), QStringLiteral("Songs"));
}

TEST_F(FolderTreeTest, ARemoteFailureLeavesTheTreeEmpty) {
    MemoryFileSystem none;
    none.drives.clear();
    CFileSystemTreeCtrl empty;
    // Having no drives is not an error for Initialize, which succeeds with an empty tree; only a
    // null file system is refused.
    ASSERT_TRUE(empty.Initialize(&none));
    EXPECT_EQ(empty.Model().rowCount(), 0);
    EXPECT_FALSE(empty.Initialize(nullptr));
}

} // namespace
} // namespace FileBrowserTests
