// The Properties sheet and the file page over an in-memory file system: renames,
// attributes, name checks and the sheet's title; headless.
#include "ExpectThrow.h"
#include "MemoryFileSystem.h"
#include "filebrowser/CFilePropertiesDlg.h"
#include "filebrowser/CFilePropertiesPage.h"
#include "filebrowser/CFolderPropertiesPage.h"
#include "filebrowser/CMultiPropertiesPage.h"
#include "filebrowser/CSizeCounter.h"
#include "uilib/ControlName.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/sync/CFileOperationTask.h"
#include "zelviolib/local/CLocalFileSystem.h"

#include <QApplication>
#include <QLabel>
#include <QMimeDatabase>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include "uilib/MessageBoxTypes.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace FileBrowserTests {
namespace {

// Gives each test a fresh file system with one folder and one file, and catches what a page would
// tell the user. Messages land in a vector instead of a message box, which lets the tests run
// unattended, and the page reports a change through the counter it is pointed at.
class PropertiesDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.AddFolder(u"/Docs");
        // Read-only plus a bit the page does not show.
        fs.AddFile(u"/Docs/a.txt", 1234, 0, 0x1 | 0x100);
    }
    // The caller must see to the page's lifetime: tests either hold it in a unique_ptr or hand it
    // to a dialog. The page keeps pointers into the fixture, so it must not outlive it.
    CFilePropertiesPage* MakePage() {
        auto* page = new CFilePropertiesPage(&fs, u"/Docs", fs.GetFileInfo(u"/Docs/a.txt"));
        page->showMessage = [this](const Base::String& text) { messages.push_back(text.ToUtf8()); };
        page->changedFlag = &changed;
        return page;
    }
    MemoryFileSystem fs;
    std::vector<std::string> messages;
    int changed = 0;
};

TEST_F(PropertiesDialogTest, ARenameThatWorkedIsKeptWhenTheAttributesFail) {
    // Read through GetFileInfo, so it holds the archive bit as well: 0x1, 0x100 and 0x20 make
    // 0x121. With hidden added, the value expected at the end is 0x123.
    const DWORD before = fs.GetFileInfo(u"/Docs/a.txt")->get_Attributes();
    std::unique_ptr<CFilePropertiesPage> page(MakePage());
    page->NameEdit()->setText(QStringLiteral("b.txt"));
    page->AttributeBox(CFilePropertiesPage::IdHidden)->setChecked(true);
    // The rename goes through, then the file system refuses the attributes because
    // acceptAttributes is still false. The page must report failure and yet take b.txt as its
    // current name, or the next try would look for a.txt, which is gone.
    EXPECT_FALSE(page->OnApply());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("There was an error setting attributes for the item:", 0), 0u);
    EXPECT_TRUE(fs.entries.count(u"/Docs/b.txt"));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(page->get_CurrentName().ToUtf8(), "b.txt");
    // The next OK does not rename again; it only retries the attributes, on the new name.
    fs.acceptAttributes = true;
    EXPECT_TRUE(page->OnApply());
    EXPECT_EQ(fs.Calls("RenameFile"), 1);
    EXPECT_EQ(fs.lastAttributes, before | 0x2u); // hidden added; read-only and bit 0x100 kept
    EXPECT_EQ(before & 0x101u, 0x101u);
    EXPECT_EQ(messages.size(), 1u);
}

// A volume that keeps no birth time gives a zero one: the page leaves the line out
// rather than show 1970; a real one is shown.
TEST_F(PropertiesDialogTest, TheCreatedLineIsLeftOutWithoutABirthTime) {
    // Seconds from 1601 to 1970 plus the Unix time of 1 January 2026 UTC, matching the 1601 base
    // of Entry::seconds.
    constexpr ULONGLONG Year2026 = 11644473600ULL + 1767225600ULL;
    fs.AddFile(u"/Docs/born.txt", 2, Year2026);
    // Collects the text of every label under the page, nested ones included, so the checks do not
    // depend on the layout.
    const auto labels = [](QWidget& page) {
        QStringList texts;
        for (QLabel* label : page.findChildren<QLabel*>())
            texts << label->text();
        return texts;
    };
    CFilePropertiesPage unknown(&fs, u"/Docs", fs.GetFileInfo(u"/Docs/a.txt"));
    EXPECT_FALSE(labels(unknown).contains(QStringLiteral("Created:")));
    // All three times of a.txt are zero, so this shows that only the created line depends on
    // having a value.
    EXPECT_TRUE(labels(unknown).contains(QStringLiteral("Modified:")));
    CFilePropertiesPage born(&fs, u"/Docs", fs.GetFileInfo(u"/Docs/born.txt"));
    EXPECT_TRUE(labels(born).contains(QStringLiteral("Created:")));
    EXPECT_NE(born.findChild<QLabel*>(UILib::ControlName(1068)), nullptr);
    EXPECT_EQ(born.SizeLabel()->text().toStdString(), "2 bytes");
}

// The cases share one page and run in order. A refused name must leave the current name alone,
// since the later "a.txt" counts as unchanged only if the page still holds that name.
TEST_F(PropertiesDialogTest, NamesAreCheckedAndACaseChangeRenames) {
    struct Case {
        const char16_t* name;
        const char* message; // "" when accepted
    };
    const Case cases[] = {
        {u"", "The file name cannot be blank."},
        {u"a/b", "A file name can't contain the character \"/\"."},
        {u"..", "The names \".\" and \"..\" are reserved. Choose another name."},
        {u"a.txt", ""}, // unchanged: no rename
        {u"A.txt", ""}, // letter case only: renamed
    };
    std::unique_ptr<CFilePropertiesPage> page(MakePage());
    EXPECT_EQ(page->NameEdit()->maxLength(), 255);
    for (const Case& c : cases) {
        // Cleared for each case, so that a message from an earlier refusal cannot pass for this
        // one's.
        messages.clear();
        page->NameEdit()->setText(QString::fromStdU16String(c.name));
        EXPECT_EQ(page->OnApply(), *c.message == 0 ? TRUE : FALSE);
        EXPECT_EQ(messages.empty() ? std::string() : messages[0], c.message);
    }
    // Of the five names only "A.txt" may reach RenameFile; refused names and the unchanged one
    // must stop before it.
    EXPECT_EQ(fs.Calls("RenameFile"), 1);
    EXPECT_TRUE(fs.entries.count(u"/Docs/A.txt"));
    // No attribute box was touched, so applying must not write attributes at all.
    EXPECT_EQ(fs.Calls("SetFileAttributes_"), 0);
}

TEST_F(PropertiesDialogTest, TheSheetTitleAndItsOk) {
    struct Case {
        std::vector<const char16_t*> names;
        const char* title;
    };
    // The title is built from the last part of each path. Short names are joined in full; in the
    // last case the third name gives way to "...", placed directly after the second.
    const Case cases[] = {
        {{}, "Properties"},
        {{u"/home/Documents"}, "Documents Properties"},
        {{u"/x/a", u"/x/b", u"/x/c"}, "a, b, c Properties"},
        {{u"/x/abcdefghij", u"/x/klmnopqrst", u"/x/uv"}, "abcdefghij, klmnopqrst... Properties"},
    };
    for (const Case& c : cases) {
        CFilePropertiesDlg dialog;
        for (const char16_t* name : c.names)
            dialog.get_ItemNames()->Add(name);
        EXPECT_EQ(dialog.MakeTitle().ToUtf8(), c.title);
    }
    CFilePropertiesDlg dialog;
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { dialog.set_ItemNames(nullptr); }, u"Argument val is NULL"));
    // A null page is turned away with 0 rather than an exception, and the page added after it
    // still gets 1.
    EXPECT_EQ(dialog.AddPage(nullptr), 0);
    CFilePropertiesPage* page = MakePage();
    EXPECT_EQ(dialog.AddPage(page), 1);
    // The dialog has to be shown first, because isVisible tells a refused OK from an accepted one.
    dialog.show();
    page->NameEdit()->setText(QStringLiteral("a/b"));
    // OK runs the page's checks: the slash in the name makes it refuse, so the dialog stays open
    // and the user can correct the name.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible()); // the page refused
    page->NameEdit()->setText(QStringLiteral("c.txt"));
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), UILib::IDOK);
    // Counts the rename to c.txt; the refused attempt before it must not have added to the
    // counter.
    EXPECT_EQ(changed, 1);
}

TEST_F(PropertiesDialogTest, EveryFileShowsAType) {
    struct Case {
        const char16_t* name;
        QString type;
    };
    // Expected texts are taken from the MIME database at run time, since its descriptions can
    // differ with the installed data and language.
    const QString unknown = QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream")).comment();
    const Case cases[] = {
        {u"notes.txt", QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment()},
        // No extension: the database's name for the whole name, else its name for data
        // of no known type.
        {u"Makefile", QMimeDatabase().mimeTypeForName(QStringLiteral("text/x-makefile")).comment()},
        {u"notes", unknown},
        {u"trailing.", unknown},
    };
    for (const Case& c : cases) {
        const Base::String path = Base::String(u"/Docs/") + c.name;
        // The in-memory entry has a size but no contents, so the type has to be found from the
        // name.
        fs.AddFile(path.c_str(), 10, 0, 0);
        CFilePropertiesDlg dialog;
        dialog.get_ItemNames()->Add(path);
        auto* page = new CFilePropertiesPage(&fs, u"/Docs", fs.GetFileInfo(path.c_str()));
        dialog.AddPage(page);
        dialog.show();
        // Guards the comparison below: a type missing from the database has an empty description,
        // and two empty texts would match without proving anything.
        EXPECT_FALSE(c.type.isEmpty());
        EXPECT_EQ(page->TypeLabel()->text(), c.type) << path.ToUtf8();
        // A child widget counts as visible only when its parents are shown, which is why the
        // dialog is opened for each case.
        EXPECT_TRUE(page->TypeLabel()->isVisible());
        dialog.reject();
    }
}

TEST_F(PropertiesDialogTest, MissingArgumentsAreRefused) {
    // A valid info, so that each call below has exactly one bad argument and the message can be
    // tied to it.
    auto info = fs.GetFileInfo(u"/Docs/a.txt");
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CFilePropertiesPage(nullptr, u"/Docs", info); },
                                                  u"Argument pFileSystem is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CFilePropertiesPage(&fs, u"", info); },
                                                  u"Argument parentDirectory is NULL or empty"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CFilePropertiesPage(&fs, u"/Docs", nullptr); },
                                                  u"Argument fileInfo is NULL"));
}

TEST_F(PropertiesDialogTest, SeveralItemsShowWhatTheyAreAndWhere) {
    struct Case {
        std::vector<const char16_t*> dirs, files;
        const char* type;
        const char* location;
    };
    // Each kind is named in the singular or plural by its own count. The first case shows that a
    // file's folder wins over the directories' one: A and B lie in /Docs, yet the location is
    // /Other. With no files, the directories supply it.
    const Case cases[] = {
        {{u"/Docs/A", u"/Docs/B"}, {u"/Other/x"}, "Folders, File", "/Other"},
        {{u"/Docs/A"}, {u"/Docs/x", u"/Docs/y"}, "Folder, Files", "/Docs"},
        {{u"/Docs/A", u"/Docs/B"}, {}, "Folders", "/Docs"},
        {{}, {}, "Multiple Items", ""},
    };
    for (const Case& c : cases) {
        auto dirs = Base::MakeSmart<Base::List<Base::String>>();
        auto files = Base::MakeSmart<Base::List<Base::String>>();
        for (const char16_t* d : c.dirs)
            dirs->Add(d);
        for (const char16_t* f : c.files)
            files->Add(f);
        CMultiPropertiesPage page(&fs, dirs, files);
        EXPECT_EQ(page.TypeLabel()->text().toStdString(), c.type);
        EXPECT_EQ(page.LocationLabel()->text().toStdString(), c.location);
        // Applying succeeds even for empty lists, so this page cannot keep a sheet from closing.
        EXPECT_TRUE(page.OnApply());
    }
    auto list = Base::MakeSmart<Base::List<Base::String>>();
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CMultiPropertiesPage(nullptr, list, list); },
                                                  u"Argument pFileSystem is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CMultiPropertiesPage(&fs, nullptr, list); },
                                                  u"Argument Directories is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CMultiPropertiesPage(&fs, list, nullptr); },
                                                  u"Argument Files is NULL"));
}

// Works on real files in a temporary folder. One engine serves both pages in turn, so each block
// ends its sizing, by waiting or by cancelling, before the next page uses the engine.
TEST(FolderPropertiesPageTest, CountsTheFolderInTheBackgroundAndStopsOnCancel) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder; the
    // removal that follows clears what an aborted run with the same id left.
    const fs::path root = fs::temp_directory_path() / ("folder-properties-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Data/A/B");
    for (const char* file : {"Data/x", "Data/A/y", "Data/A/B/z"})
        std::ofstream(root / file) << "12345";
    // The wrapper does not own the file system it wraps.
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> localFileSystem = Base::MakeSmart<ZelvioLib::CLocalFileSystem>();
    // Declared after localFileSystem and therefore destroyed before it, so the wrapped pointer
    // stays valid for the wrapper's whole life.
    Base::SmartPtr<ZelvioLib::IFileSystem> local(new ZelvioLib::CExceptionlessFileSystem(localFileSystem.get()));
    auto engine = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    const Base::String parent = Base::String::FromUtf8(root.string());
    {
        CFolderPropertiesPage page(local.get(), parent, local->GetFileInfo((root / "Data").u16string().c_str()));
        // Set before StartSizing, as the test waits on this engine's task for the result.
        page.syncEngine = engine;
        EXPECT_EQ(page.TypeLabel()->text(), QStringLiteral("Folder"));
        page.StartSizing();
        engine->get_FileOperationTask()->WaitForResult(nullptr);
        // The wait only covers the task; processing events lets updates queued for the user
        // interface thread reach the labels before they are read.
        QApplication::processEvents();
        // What the folder contains, as `find Data -mindepth 1 -type f` and `-type d` count it.
        EXPECT_EQ(page.ContainsLabel()->text().toStdString(), "3 files, 2 folders");
        // Under 1 KiB the size is said once.
        EXPECT_EQ(page.SizeLabel()->text().toStdString(), "15 bytes");
        // Starts a second count just to cancel it. Once OnCancelPage returns, the task must have
        // stopped, whether or not it had already finished.
        page.StartSizing();
        EXPECT_TRUE(page.OnCancelPage());
        EXPECT_FALSE(engine->get_FileOperationTask()->IsRunning());
    }
    {
        auto dirs = Base::MakeSmart<Base::List<Base::String>>();
        auto files = Base::MakeSmart<Base::List<Base::String>>();
        dirs->Add(Base::String::FromUtf8((root / "Data/A").string()));
        files->Add(Base::String::FromUtf8((root / "Data/x").string()));
        CMultiPropertiesPage page(local.get(), dirs, files);
        page.syncEngine = engine;
        page.StartSizing();
        engine->get_FileOperationTask()->WaitForResult(nullptr);
        QApplication::processEvents();
        // Same totals as above, reached differently: the selected folder A counts itself here
        // along with B, while the folder page left out Data. The files are x, y and z, at 5 bytes
        // each.
        EXPECT_EQ(page.ContainsLabel()->text().toStdString(), "3 files, 2 folders");
        EXPECT_EQ(page.SizeLabel()->text().toStdString(), "15 bytes");
    }
    fs::remove_all(root);
}

// "Contains:" is the row after "Attributes:"; the spare height of the sheet lies below it.
TEST(FolderPropertiesPageTest, ContainsFollowsTheAttributes) {
    MemoryFileSystem fs;
    fs.AddFolder(u"/Docs");
    fs.AddFolder(u"/Docs/Letters");
    CFilePropertiesDlg dialog;
    dialog.get_ItemNames()->Add(u"/Docs/Letters");
    auto* page = new CFolderPropertiesPage(&fs, u"/Docs", fs.GetFileInfo(u"/Docs/Letters"));
    dialog.AddPage(page);
    dialog.show();
    // Lets the layout settle, since the positions read below mean nothing before it has run.
    QApplication::processEvents();
    const int pitch = page->SizeLabel()->y() - page->TypeLabel()->y(); // two rows
    const QWidget* attributes = page->AttributeBox(CFilePropertiesPage::IdReadOnly);
    // The check box may sit inside a nested widget, so its position is mapped to the page before
    // the two heights are compared.
    const int gap = page->ContainsLabel()->y() - attributes->mapTo(page, QPoint(0, 0)).y();
    EXPECT_GT(gap, 0);
    // Allows up to two rows: with rows 24 pixels apart the pitch is 48, and a gap of 1 to 48
    // passes. Spare height pushed in between the rows would exceed that.
    EXPECT_LE(gap, pitch) << "Contains: lies " << gap << " below Attributes:, a row is " << pitch / 2;
    dialog.reject();
}

// The folder page counts what the folder holds, in the words for one and for many.
TEST(FolderPropertiesPageTest, ContainsCountsTheContentsInSingularAndPlural) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("folder-contains-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Twelve");
    for (int i = 0; i < 12; ++i)
        std::ofstream(root / "Twelve" / ("f" + std::to_string(i))) << "x";
    fs::create_directories(root / "One/sub");
    std::ofstream(root / "One/only") << "x";
    fs::create_directories(root / "Empty");
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> localFileSystem = Base::MakeSmart<ZelvioLib::CLocalFileSystem>();
    Base::SmartPtr<ZelvioLib::IFileSystem> local(new ZelvioLib::CExceptionlessFileSystem(localFileSystem.get()));
    auto engine = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    // Only a count of one takes the singular; zero reads as plural. The named folder itself is not
    // counted, so "Empty" has 0 folders.
    const struct {
        const char* folder;
        const char* contains;
    } cases[] = {{"Twelve", "12 files, 0 folders"}, {"One", "1 file, 1 folder"}, {"Empty", "0 files, 0 folders"}};
    for (const auto& c : cases) {
        CFolderPropertiesPage page(local.get(), Base::String::FromUtf8(root.string()),
                                   local->GetFileInfo((root / c.folder).u16string().c_str()));
        page.syncEngine = engine;
        page.StartSizing();
        engine->get_FileOperationTask()->WaitForResult(nullptr);
        QApplication::processEvents();
        EXPECT_EQ(page.ContainsLabel()->text().toStdString(), c.contains) << c.folder;
    }
    // Checked directly because the folders above have no mix of one file with several folders.
    EXPECT_EQ(CSizeCounter::ContainsText(1, 2).ToUtf8(), "1 file, 2 folders");
    // The byte count in brackets only where the short form is not already bytes.
    const struct {
        const char16_t* shortText;
        const char16_t* bytes;
        const char* shown;
    } sizes[] = {{u"2 bytes", u"2", "2 bytes"},
                 {u"1023 bytes", u"1,023", "1023 bytes"},
                 {u"1.00 KiB", u"1,024", "1.00 KiB (1,024 bytes)"},
                 {u"9.54 MiB", u"10.000.000", "9.54 MiB (10.000.000 bytes)"}};
    for (const auto& s : sizes)
        EXPECT_EQ(CSizeCounter::SizeText(s.shortText, s.bytes).ToUtf8(), s.shown);
    fs::remove_all(root);
}

} // namespace
} // namespace FileBrowserTests
