// The file list, its view's commands and its drop target, headless, over an
// in-memory file system; operations go to a stand-in for the frame window.
#include "MemoryFileSystem.h"
#include "filebrowser/CDragDropSlots.h"
#include "filebrowser/CFileSystemListView.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/CSizeCounter.h"
#include "filebrowser/CUserFileOperation.h"
#include "filebrowser/FileBrowserCommands.h"
#include "uilib/MessageEvent.h"
#include "uilib/QtText.h"
#include "zelviolib/sync/CFolderFilter.h"
#include "zelviolib/model/CStagingNames.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTreeView>

#include <gtest/gtest.h>

namespace FileBrowserTests {
namespace {

using namespace FileBrowserCommands;

// The frame: records each operation it is sent and answers as told.
class FakeFrame : public QWidget {
public:
    // Plain UTF-8 copies taken while the message is handled, so a test can compare them later
    // without touching the operation object again. The destination stays empty when the operation
    // carries no directory location.
    struct Received {
        int type;
        std::vector<std::string> files, dirs;
        std::string destination;
    };
    std::vector<Received> received;
    // Handed back through SetAnswer for each recorded operation; the tests here leave it at 0.
    LRESULT answer = 0;

    bool event(QEvent* event) override {
        UILib::CMessageEvent* message = UILib::CMessageEvent::From(event);
        if (message == nullptr || message->Message().message != WM_USER + 308)
            return QWidget::event(event);
        // wParam is read as a pointer to the operation, which holds for this one message number.
        // That is why the check above passes other events on to QWidget before the cast.
        auto* operation = reinterpret_cast<CUserFileOperation*>(message->Message().wParam);
        Received r{operation->get_Type(), {}, {}, {}};
        for (const Base::String& f : *operation->get_FileGroup()->get_FileNames())
            r.files.push_back(f.ToUtf8());
        for (const Base::String& d : *operation->get_FileGroup()->get_DirNames())
            r.dirs.push_back(d.ToUtf8());
        if (operation->get_DirectoryLocation())
            r.destination = operation->get_DirectoryLocation()->get_DirName().ToUtf8();
        received.push_back(r);
        message->SetAnswer(answer);
        return true;
    }
};

using NameList = std::vector<std::string>;

// Adds nothing to its base. The tests rely on the base letting .hidden through, since that name is
// expected in the listing.
class AllFilter : public ZelvioLib::CFolderFilter {};

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clipboard is reached through static functions and outlives a test. Without this, a
        // group left by one test could enable Paste at the start of another.
        CDragDropSlots::ClearClipboard();
        // "New Folder" and "New Folder (1)" are both taken, so the next free name is "New Folder
        // (2)". The mix of b and A shows that sorting ignores case.
        for (const char16_t* folder : {u"/w", u"/w/b", u"/w/A", u"/w/New Folder", u"/w/New Folder (1)", u"/other"})
            fs.AddFolder(folder);
        // The second argument is the size: report.txt with 5 is later expected to read "5 bytes".
        fs.AddFile(u"/w/c.txt", 300, 30);
        fs.AddFile(u"/w/B.TXT", 20, 20);
        fs.AddFile(u"/w/.hidden", 1, 10);
        fs.AddFile(u"/w/report.txt", 5, 40);
        fs.AddFile(u"/w/" + std::u16string(ZelvioLib::CStagingNames::MakeName(ZelvioLib::CStagingNames::Kind::Old).View()));
        // No tree is attached here, so the list has to change folders by itself.
        // TheTreeFollowsAnOpenedFolder passes one.
        ASSERT_TRUE(view.Initialize(&fs, nullptr, &frame));
        list().set_FolderFilter(new AllFilter);
        // Messages are collected as text, so a test can count them and compare their wording.
        view.showMessage = [this](const Base::String& text) { messages.push_back(text.ToUtf8()); };
        ASSERT_TRUE(list().ShowFolder(u"/w"));
        // The drop tests use the point (590, 390), just inside this size, as blank space away from
        // the rows.
        view.resize(600, 400);
    }

    CFileSystemListCtrl& list() { return view.ListCtrl(); }
    // Reads the names row by row, so comparing with a list checks the order as well as the
    // contents.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int row = 0; row < list().GetItemCount(); ++row)
            names.push_back(list().GetItem(row)->get_FileInfo()->get_Name().ToUtf8());
        return names;
    }
    // Rows move when the list is sorted, renamed or refreshed, so tests look them up by name when
    // needed. The tests take a result of 0 or more as found.
    int Row(const char* name) {
        return list().Model().FindRow(Base::String(name));
    }

    // Declared before the view, which is given the addresses of fs and frame. Members are
    // destroyed in reverse order, so both outlive it.
    MemoryFileSystem fs;
    FakeFrame frame;
    CFileSystemListView view;
    std::vector<std::string> messages;
};

TEST_F(FileListTest, SortsFoldersFirstAndResetsOnNavigation) {
    // The program's temporary file is never listed, hidden files are when the filter
    // lets them through.
    EXPECT_EQ(Names(), (NameList{"A", "b", "New Folder", "New Folder (1)", ".hidden", "B.TXT", "c.txt", "report.txt"}));
    // Column 0 descending reverses the whole list, so folders come after files instead of staying
    // on top.
    list().Sort(0, 0);
    EXPECT_EQ(Names(), (NameList{"report.txt", "c.txt", "B.TXT", ".hidden", "New Folder (1)", "New Folder", "b", "A"}));
    // Column 3 is the size, ascending. c.txt is the largest file with 300, so it must come last.
    list().Sort(3, 1);
    EXPECT_TRUE(list().GetItem(0)->IsFolder()); // folders first, all of size 0
    EXPECT_EQ(Names().back(), "c.txt");
    // The comma runs the command first and then fetches the view. The cast to QTreeView depends on
    // that order, because the details view must already be current. Its header must also show a
    // sort that was chosen before the switch.
    auto* details = static_cast<QTreeView*>((view.OnCommand(ID_VIEW_DETAILS), list().CurrentView()));
    EXPECT_EQ(details->header()->sortIndicatorSection(), 3);
    // Clicking the sorted column's header turns the order round; another column sorts ascending.
    emit details->header()->sectionClicked(3);
    EXPECT_EQ(list().Model().get_SortAscending(), 0);
    emit details->header()->sectionClicked(1);
    EXPECT_EQ(list().Model().get_SortColumn(), 1);
    EXPECT_EQ(list().Model().get_SortAscending(), 1);
    // Showing the same folder again counts as navigation too: column 1 gives way to column 0,
    // ascending, in both the model and the header.
    list().ShowFolder(u"/w");
    EXPECT_EQ(list().Model().get_SortColumn(), 0);
    EXPECT_EQ(details->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(details->header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(FileListTest, HiddenEntriesAreDimmed) {
    const QModelIndex hidden = list().Model().index(Row(".hidden"), 0);
    const QModelIndex plain = list().Model().index(Row("c.txt"), 0);
    // An entry that isn't dimmed returns no colour at all, which leaves the view to use its normal
    // text colour.
    EXPECT_TRUE(hidden.data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(plain.data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(list().Model().index(Row("c.txt"), 3).data().toString().isEmpty(), false);
    EXPECT_TRUE(list().Model().index(Row("A"), 3).data().toString().isEmpty()); // folders show no size
}

TEST_F(FileListTest, DetailsSizesAndCountsSayOneInTheSingular) {
    view.OnCommand(ID_VIEW_DETAILS);
    // A folder's size is an empty text, not "0 bytes".
    const struct {
        const char* name;
        const char* size;
    } sizes[] = {{".hidden", "1 byte"}, {"report.txt", "5 bytes"}, {"B.TXT", "20 bytes"}, {"A", ""}};
    for (const auto& s : sizes)
        EXPECT_EQ(list().Model().index(Row(s.name), 3).data().toString().toStdString(), s.size) << s.name;
    // Zero takes the plural, and each of the two counts picks its own form: 1 and 1 give "1 file,
    // 1 folder".
    const struct {
        std::int64_t files, folders;
        const char* text;
    } counts[] = {{1, 1, "1 file, 1 folder"}, {0, 2, "0 files, 2 folders"}, {2, 0, "2 files, 0 folders"}};
    for (const auto& c : counts)
        EXPECT_EQ(CSizeCounter::ContainsText(c.files, c.folders).ToUtf8(), c.text);
}

TEST_F(FileListTest, AFolderThatCannotBeListedShowsNothingAndDisablesCommands) {
    EXPECT_FALSE(list().ShowFolder(u"/gone"));
    EXPECT_EQ(list().GetItemCount(), 0);
    // The failed listing also drops the earlier path /w, so no command can act on a folder that is
    // no longer shown.
    EXPECT_TRUE(list().get_Path().IsNull());
    // The clipboard is set first, with a group that names nothing, so Paste is not asked about
    // with the clipboard SetUp has just cleared.
    CDragDropSlots::SetClipboard(Base::MakeSmart<CFileGroup>(Base::MakeSmart<Base::List<Base::String>>(),
                                                             Base::MakeSmart<Base::List<Base::String>>(), &fs),
                                 0);
    for (UINT id : {ID_NEW_FOLDER, ID_EDIT_PASTE, ID_RENAME, ID_OPEN})
        EXPECT_FALSE(view.IsCommandEnabled(id)) << id;
}

TEST_F(FileListTest, StemLengths) {
    struct Case {
        const char* name;
        bool folder;
        int length;
    };
    // The last dot starts the extension, so "archive.tar.gz" keeps "archive.tar", 11 characters. A
    // leading dot starts none, so ".profile" counts in full, and a folder's name is all stem even
    // with a dot in it.
    for (const Case& c : {Case{"report.txt", false, 6}, Case{"archive.tar.gz", false, 11}, Case{"README", false, 6},
                          Case{".profile", false, 8}, Case{"my.folder", true, 9}})
        EXPECT_EQ(CFileNameEditDelegate::StemLength(QString::fromLatin1(c.name), c.folder), c.length) << c.name;
}

TEST_F(FileListTest, RenameSelectsTheStemAndKeepsTheExtension) {
    view.show();
    list().SelectRow(Row("report.txt"));
    ASSERT_TRUE(view.IsCommandEnabled(ID_RENAME));
    view.OnCommand(ID_RENAME);
    // Runs pending events, so that whatever the command left queued is done before the editor and
    // its selection are looked at.
    QApplication::processEvents();
    auto* editor = list().CurrentView()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("report"));
    editor->insert(QStringLiteral("summary")); // typing replaces the selection
    EXPECT_EQ(editor->text(), QStringLiteral("summary.txt"));
    // Commits by calling the delegate directly, with no key press. The edited text has to reach
    // the file system and the list's row.
    list().EditDelegate().setModelData(editor, &list().Model(), list().Model().index(Row("report.txt"), 0));
    EXPECT_TRUE(fs.entries.count(u"/w/summary.txt"));
    EXPECT_GE(Row("summary.txt"), 0);
    EXPECT_TRUE(messages.empty());
    // A new extension is a new type at once, not at the next refresh.
    EXPECT_TRUE(list().EditDelegate().onCommit(Row("summary.txt"), u"summary.pdf"));
    const QModelIndex type = list().Model().index(Row("summary.pdf"), CFileSystemItem::ColumnType);
    // The expected text comes from the MIME database because its wording depends on the system and
    // the language.
    EXPECT_EQ(type.data().toString(), QMimeDatabase().mimeTypeForName(QStringLiteral("application/pdf")).comment());
}

TEST_F(FileListTest, RenameRefusesBadNamesWithTheirMessage) {
    const int row = Row("c.txt");
    // 256 characters is one more than the 255 that common Linux file systems allow.
    const Base::String tooLong = Base::String::FromUtf8(std::string(256, 'n'));
    for (const Base::String& bad : {Base::String(u"x/y"), Base::String(u".."), Base::String(u"."), tooLong}) {
        // Cleared on each pass, so the count below shows that each bad name gives exactly one
        // message. The row stays valid because a refused name leaves the list unchanged.
        messages.clear();
        // Refused: the editor stays open with the text.
        EXPECT_FALSE(list().EditDelegate().onCommit(row, bad));
        ASSERT_EQ(messages.size(), 1u) << Base::String(bad).ToUtf8();
    }
    list().EditDelegate().onCommit(row, u"a/b");
    EXPECT_EQ(messages.back(), "A file name can't contain the character \"/\".");
    // Bad names are turned down before the file system is asked to rename anything.
    EXPECT_EQ(fs.Calls("RenameFile"), 0);
    EXPECT_GE(Row("c.txt"), 0);
    // A failed rename keeps the old name and tells the system's reason.
    messages.clear();
    // B.TXT is a valid name but already taken, so this one passes the name check and fails in the
    // file system.
    EXPECT_FALSE(list().EditDelegate().onCommit(row, u"B.TXT"));
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 tests for a prefix. The reason that follows is left open.
    EXPECT_EQ(messages[0].rfind("There was an error renaming the item:\n\n", 0), 0u);
    EXPECT_GE(Row("c.txt"), 0);
}

TEST_F(FileListTest, NewFolderTakesTheNextFreeNameAndOpensItsLabel) {
    view.show();
    ASSERT_TRUE(view.IsCommandEnabled(ID_NEW_FOLDER));
    view.OnCommand(ID_NEW_FOLDER);
    EXPECT_TRUE(fs.entries.count(u"/w/New Folder (2)"));
    const int row = Row("New Folder (2)");
    ASSERT_GE(row, 0);
    EXPECT_EQ(list().CurrentView()->currentIndex().row(), row);
    QApplication::processEvents();
    auto* editor = list().CurrentView()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The whole name is selected, so typing replaces it.
    EXPECT_EQ(editor->selectedText(), QStringLiteral("New Folder (2)"));
}

TEST_F(FileListTest, PasteServesOnePasteAndIsDisabledAfterIt) {
    EXPECT_FALSE(view.IsCommandEnabled(ID_EDIT_PASTE));
    list().SelectRow(Row("c.txt"));
    // The second argument adds to the selection, so the cut takes one file and one folder.
    list().SelectRow(Row("A"), true);
    view.OnCommand(ID_EDIT_CUT);
    EXPECT_TRUE(view.IsCommandEnabled(ID_EDIT_PASTE));
    // The group keeps full paths, so leaving /w after the cut doesn't change what is moved.
    list().ShowFolder(u"/other");
    view.OnCommand(ID_EDIT_PASTE);
    ASSERT_EQ(frame.received.size(), 1u);
    EXPECT_EQ(frame.received[0].type, OperationMove);
    EXPECT_EQ(frame.received[0].files, (NameList{"/w/c.txt"}));
    EXPECT_EQ(frame.received[0].dirs, (NameList{"/w/A"}));
    EXPECT_EQ(frame.received[0].destination, "/other");
    EXPECT_FALSE(view.IsCommandEnabled(ID_EDIT_PASTE));
    // Sending the command while it is disabled must do nothing either.
    view.OnCommand(ID_EDIT_PASTE);
    EXPECT_EQ(frame.received.size(), 1u);

    // Copy, then Paste into the sources' own folder: nothing is sent, and the
    // clipboard is empty all the same.
    list().ShowFolder(u"/w");
    list().SelectRow(Row("c.txt"));
    view.OnCommand(ID_EDIT_COPY);
    view.OnCommand(ID_EDIT_PASTE);
    EXPECT_EQ(frame.received.size(), 1u);
    EXPECT_FALSE(view.IsCommandEnabled(ID_EDIT_PASTE));
}

TEST_F(FileListTest, DeleteSendsTheSelection) {
    list().SelectRow(Row("B.TXT"));
    view.OnCommand(ID_DELETE);
    ASSERT_EQ(frame.received.size(), 1u);
    EXPECT_EQ(frame.received[0].type, OperationDelete);
    EXPECT_EQ(frame.received[0].files, (NameList{"/w/B.TXT"}));
    EXPECT_EQ(frame.received[0].destination, "");
}

TEST_F(FileListTest, OpeningFilesDoesNothingAndFoldersAreEntered) {
    view.OpenItem(Row("c.txt"));
    EXPECT_EQ(list().get_Path(), u"/w");
    // Row 99 lies past the eight entries and must be ignored.
    view.OpenItem(99);
    view.OpenItem(Row("A"));
    EXPECT_EQ(list().get_Path(), u"/w/A");
}

TEST_F(FileListTest, TheTreeFollowsAnOpenedFolder) {
    CFileSystemTreeCtrl tree;
    ASSERT_TRUE(tree.Initialize(&fs));
    tree.set_FolderFilter(new AllFilter);
    tree.onSelectedPathChanged = [this](const Base::String& path) { list().ShowFolder(path); };
    CFileSystemListView pane;
    ASSERT_TRUE(pane.Initialize(&fs, &tree, &frame));
    tree.SelectPath(u"/w");
    pane.ListCtrl().set_FolderFilter(new AllFilter);
    pane.ListCtrl().ShowFolder(u"/w");
    // From here a selection in the tree drives the pane instead of the fixture's list. Opening b
    // must leave the tree and the pane on the same folder.
    tree.onSelectedPathChanged = [&](const Base::String& path) { pane.ListCtrl().ShowFolder(path); };
    pane.OpenItem(pane.ListCtrl().Model().FindRow(u"b"));
    EXPECT_EQ(tree.GetSelectedPath(), u"/w/b");
    EXPECT_EQ(pane.ListCtrl().get_Path(), u"/w/b");
}

// The token is the only content; the paths stay with the group given to StartDrag. The caller owns
// the result, and the tests put it in a unique_ptr.
QMimeData* DragData(const std::string& token) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(CDragDropSlots::MimeType), QByteArray::fromStdString(token));
    return data;
}

TEST_F(FileListTest, DropsNeedTheCurrentDragsToken) {
    // Shown and laid out first, so that visualRect gives real positions for the rows.
    view.show();
    QApplication::processEvents();
    CFileSystemListCtrlDropTarget& target = list().DropTarget();
    const QPoint empty(590, 390);
    const QPoint overFolder = list().CurrentView()->visualRect(list().Model().index(Row("b"), 0)).center();
    const QPoint overFile = list().CurrentView()->visualRect(list().Model().index(Row("c.txt"), 0)).center();

    // A drag from the other folder: its group lies in /other.
    fs.AddFile(u"/other/o.txt");
    auto files = Base::MakeSmart<Base::List<Base::String>>();
    files->Add(u"/other/o.txt");
    auto group = Base::MakeSmart<CFileGroup>(files, Base::MakeSmart<Base::List<Base::String>>(), &fs);
    const std::string stale = CDragDropSlots::StartDrag(group);
    // A second StartDrag replaces the first token, even for the same group, which makes the first
    // one stale.
    const std::string token = CDragDropSlots::StartDrag(group);
    std::unique_ptr<QMimeData> old(DragData(stale));
    std::unique_ptr<QMimeData> current(DragData(token));
    std::unique_ptr<QMimeData> foreign(new QMimeData);
    // Names a real file but carries no token, so it must be refused.
    foreign->setText(QStringLiteral("/other/o.txt"));

    EXPECT_EQ(target.OnDragOver(old.get(), empty), DROPEFFECT_NONE);
    EXPECT_EQ(target.OnDragOver(foreign.get(), empty), DROPEFFECT_NONE);
    EXPECT_EQ(target.OnDragOver(current.get(), empty), DROPEFFECT_MOVE);
    // Over a folder row: highlighted and the target; over a file row: the list's folder.
    EXPECT_EQ(target.OnDragOver(current.get(), overFolder), DROPEFFECT_MOVE);
    EXPECT_EQ(list().Model().get_DropHighlight(), Row("b"));
    EXPECT_EQ(target.OnDragOver(current.get(), overFile), DROPEFFECT_MOVE);
    EXPECT_EQ(list().Model().get_DropHighlight(), -1);
    // Sets the highlight again, so that leaving has something to clear.
    target.OnDragOver(current.get(), overFolder);
    target.OnDragLeave();
    EXPECT_EQ(list().Model().get_DropHighlight(), -1);

    EXPECT_FALSE(target.OnDrop(old.get(), overFolder));
    EXPECT_TRUE(frame.received.empty());
    EXPECT_TRUE(target.OnDrop(current.get(), overFolder));
    ASSERT_EQ(frame.received.size(), 1u);
    EXPECT_EQ(frame.received[0].destination, "/w/b");
    EXPECT_EQ(frame.received[0].files, (NameList{"/other/o.txt"}));
    // One drag, one drop: the same data again moves nothing.
    EXPECT_FALSE(target.OnDrop(current.get(), overFolder));
    EXPECT_EQ(frame.received.size(), 1u);
}

TEST_F(FileListTest, DroppingOntoTheSourcesOwnFolderDoesNothing) {
    list().SelectRow(Row("c.txt"));
    const std::string token = CDragDropSlots::StartDrag(view.GetSelectedGroup());
    std::unique_ptr<QMimeData> data(DragData(token));
    // Counted before the drop, so the comparison at the end shows whether the folder was listed
    // again.
    const int listings = fs.Calls("GetFiles");
    // Dragging over still offers a move; that the source already lies in this folder counts at the
    // drop.
    EXPECT_EQ(list().DropTarget().OnDragOver(data.get(), QPoint(590, 390)), DROPEFFECT_MOVE);
    EXPECT_FALSE(list().DropTarget().OnDrop(data.get(), QPoint(590, 390)));
    EXPECT_TRUE(frame.received.empty());
    EXPECT_EQ(fs.Calls("GetFiles"), listings); // not refreshed either
}

} // namespace
} // namespace FileBrowserTests
