// The migration pages without a display: the direction choice, the selection page's
// checks, the scan page's move on when the scan ends, the task editors and the checks
// of an added folder pair.
#include "../OffscreenApp.h"
#include "StateFolders.h"
#include "FakeFileSystem.h"
#include "holvane/DriveMappingPropertiesPage.h"
#include "holvane/FolderMappingPropertiesPage.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/MigrationFinishedPage.h"
#include "holvane/SelectMigrationFoldersDialog.h"
#include "migration/CDataFoldersAgent.h"
#include "migration/CScanAsyncTask.h"
#include "platform/Util.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "uilib/ControlName.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "holvane/MigrationOldNewPage.h"
#include "holvane/MigrationScanPage.h"
#include "holvane/MigrationSelectionPage.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtWindowSink.h"
#include "uilib/StyledApp.h"
#include "uilib/UiNodeTreeCtrl.h"
#include "uilib/Wizard.h"
#include "uilib/WindowHandles.h"
#include "platform/WindowMessages.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using RecordingApp = CRecordingApp;

// SetUp clears App().messages while the tests read app.messages, so every call has to return the
// same application object, not a fresh one.
RecordingApp& App() {
    return OffscreenApp<RecordingApp>([] {
        Holvane::Strings::Install();
        UILib::CQtWindowSink::Install(); // posted messages reach the pages
    });
}

// A page that only carries a name, standing in for the pages not under test.
class NamedPage : public CZelvioPage {
public:
    // Each of these pages has the id 999, even two of them in one wizard, so only the name tells
    // them apart.
    NamedPage(UILib::CWizard* wizard, const char16_t* name) : CZelvioPage(999, wizard), name_(name) {}
    Base::String GetPageName() override { return name_; }

private:
    Base::String name_;
};

// Members are built in the order they are declared, so the application exists before the wizard,
// which is a widget. They die in reverse: the wizard goes first while ui still lives, but after
// TearDown has already taken ui out of CUiState and removed the folder.
class MigrationPagesTest : public ::testing::Test {
protected:
    // The application object outlives a single test, so its recorded messages and its answer are
    // reset here. The state folders are set up before ui.Initialize(). If that fails, the fatal
    // assertion skips the test body, but TearDown still runs.
    void SetUp() override {
        App().messages.clear();
        App().answer = UILib::IDNO;
        // The process id keeps test processes running at the same time out of each other's folder.
        dir = std::filesystem::temp_directory_path() / ("holvane-pages-" + std::to_string(::getpid()));
        UseStateFoldersIn(dir);
        CUiState::Set(&ui);
        ASSERT_TRUE(ui.Initialize());
    }
    // CUiState holds a plain pointer to the fixture's own member, so it is cleared before the
    // fixture dies; otherwise the next user of the state would follow a dangling pointer.
    void TearDown() override {
        CUiState::Set(nullptr);
        std::filesystem::remove_all(dir);
    }

    // Runs the event loop until the condition holds or two seconds pass.
    template <class Condition>
    bool WaitFor(Condition condition) {
        QElapsedTimer timer;
        timer.start();
        // A condition that already holds returns without handling any event. Otherwise events are
        // handled in slices of up to 20 ms, with the condition and the clock looked at between
        // slices.
        while (!condition() && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The condition is asked once more so that one met by the last slice of events counts,
        // even if the two seconds ran out during it.
        return condition();
    }

    RecordingApp& app = App(); // before any widget
    std::filesystem::path dir;
    CUiState ui;
    UILib::CWizard wizard;
};

} // namespace

TEST_F(MigrationPagesTest, EachChoiceSetsItsDirectionAndMovesToTheScan) {
    // The engine belongs to the fixture and keeps the direction from the first round, so the
    // second round passes only if the choice really overwrites 1 with 2.
    for (const int direction : {1, 2}) {
        // The wizard is made anew for each round because a choice leaves it on page 1, and the
        // next round has to start from page 0.
        UILib::CWizard local;
        auto* page = new COldNewPage(&local);
        local.AddPage(page);
        local.AddPage(new NamedPage(&local, u"Migration Scan"));
        local.SetActivePage(0);
        direction == 1 ? page->OnOldComputer() : page->OnNewComputer();
        EXPECT_EQ(direction, ui.get_MigrationEngine()->get_Direction());
        EXPECT_EQ(1, local.GetActiveIndex());
    }
}

TEST_F(MigrationPagesTest, AFailedScanStillMovesOnToTheSelection) {
    // Without a connection the scan fails at once; its end still moves the wizard on.
    auto* scan = new CMigrationScanPage(&wizard);
    wizard.AddPage(scan);
    wizard.AddPage(new NamedPage(&wizard, u"Migration Selection"));
    // The direction is set before the page is activated, because activation is what starts the
    // scan.
    ui.get_MigrationEngine()->set_Direction(2);
    wizard.SetActivePage(0);
    const bool movedOn = WaitFor([&] { return wizard.GetActiveIndex() == 1; });
    // If the wait times out, the message shows whether the scan task was started, which tells a
    // scan that never began from an end that never reached the page.
    EXPECT_TRUE(movedOn) << ui.get_MigrationEngine()->get_ScanTask()->IsStarted();
    // Preset to a value other than the expected 0, so a wait that leaves it untouched fails the
    // check.
    int result = -1;
    ui.get_MigrationEngine()->get_ScanTask()->WaitForResult(&result);
    EXPECT_EQ(0, result);
}

// The link lost while the scan runs (its end not yet replayed) or once it has ended
// (the page still shown): the loss is told, once, and the wizard ends rather than
// going on to choose the items of a PC that is gone.
TEST_F(MigrationPagesTest, ALinkLostDuringTheScanIsToldInsteadOfMovingOn) {
    for (const bool beforeTheEnd : {true, false}) {
        SCOPED_TRACE(beforeTheEnd ? "before the scan's end" : "after it");
        app.messages.clear();
        UILib::CWizard local;
        auto* scan = new CMigrationScanPage(&local);
        local.AddPage(scan);
        local.AddPage(new NamedPage(&local, u"Migration Selection"));
        // A third page gives the wizard somewhere to go after the selection, so a wrong second
        // move would show as index 2 instead of 1.
        local.AddPage(new NamedPage(&local, u"Migration Progress"));
        ui.get_MigrationEngine()->set_Direction(2);
        local.SetActivePage(0);
        // PostMessage addresses a window by handle, so the page's handle is looked up; the sink
        // installed in App() carries the message back to the page.
        const HWND page = UILib::CWindowHandles::HandleOf(scan);
        // Behind the activation, ahead of the scan's end (the scan starts on the
        // activation); or once the end has moved the wizard on, as when the loss
        // reaches the page late.
        if (!beforeTheEnd) {
            ASSERT_TRUE(WaitFor([&] { return local.GetActiveIndex() == 1; }));
        }
        Platform::PostMessage(page, WM_PEER_LOST, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !app.messages.empty(); }));
        int result = -1;
        // The scan task is waited for and the events its end may have left are then handled.
        // Checked any earlier, a second message or a late move of the wizard would go unseen.
        ui.get_MigrationEngine()->get_ScanTask()->WaitForResult(&result);
        QCoreApplication::processEvents();
        // Comparing the whole list proves both that the loss was told and that nothing else was,
        // such as the same message twice.
        EXPECT_EQ(std::vector<UINT>{Holvane::Strings::IDS_CONNECTION_LOST}, app.messages);
        EXPECT_EQ(beforeTheEnd ? 0 : 1, local.GetActiveIndex()) << "the wizard went on after the loss";
    }
}

TEST_F(MigrationPagesTest, TheSelectionPageWithoutATreeStaysUsable) {
    // Before any scan (or after one that failed) there is no tree: the page shows an
    // empty control, and its buttons answer without failing.
    auto* page = new CMigrationSelectionPage(&wizard);
    wizard.AddPage(page);
    wizard.AddPage(new NamedPage(&wizard, u"Migration Progress"));
    // The choices on the first page set 1 or 2, so 0 stands for no choice made, and 2 for a choice
    // made without a scan behind it.
    for (const int direction : {0, 2}) {
        ui.get_MigrationEngine()->set_Direction(direction);
        wizard.SetActivePage(0);
        page->RefreshTree();
        EXPECT_EQ(0, page->GetTree()->topLevelItemCount());
        // Cleared after the refresh, so that the check below counts only what the two buttons say:
        // one message from OnProperties with no item chosen, none from OnAddFolder.
        app.messages.clear();
        page->OnProperties();
        page->OnAddFolder(); // no PC to choose folders on: nothing happens
        EXPECT_EQ(std::vector<UINT>{Holvane::Strings::IDS_MIGRATION_CLICK_ITEM}, app.messages);
    }
}

TEST_F(MigrationPagesTest, TheFinishedPageNamesEachOutcome) {
    using ZelvioLib::SyncResult;
    using namespace Holvane::Strings;
    // Zero ids mean that MigrationOutcomeOf gives no title or message of its own for that result.
    // Only the run that succeeded with failures carries the warning flag; a lost link and the
    // failed runs have their own texts without it.
    struct Case {
        SyncResult result;
        UINT title, message;
        bool warning;
    } cases[] = {
        {SyncResult::Success, 0, 0, false},
        {SyncResult::NotEnoughSpace, 0, 0, false},
        {SyncResult::SuccessWithFailures, IDS_TRANSFER_FINISHED_TITLE, IDS_TRANSFER_WITH_ERRORS, true},
        {SyncResult::ConnectionLost, IDS_TRANSFER_LOST_TITLE, IDS_TRANSFER_LOST_MESSAGE, false},
        {SyncResult::InternalError, IDS_TRANSFER_FAILED_TITLE, IDS_TRANSFER_FAILED_MESSAGE, false},
        {SyncResult::NotConnected, IDS_TRANSFER_FAILED_TITLE, IDS_TRANSFER_FAILED_MESSAGE, false},
    };
    for (const Case& c : cases) {
        const CFinishedPage::Outcome outcome = CMigrationFinishedPage::MigrationOutcomeOf(c.result);
        EXPECT_EQ(c.title, outcome.title) << static_cast<int>(c.result);
        EXPECT_EQ(c.message, outcome.message) << static_cast<int>(c.result);
        EXPECT_EQ(c.warning, outcome.warning) << static_cast<int>(c.result);
    }
    // With both counts at zero the line stops after the number; the tab and the trailing space
    // belong to the expected text.
    EXPECT_EQ(Base::String(u"Files Copied:\t 0 "), CFinishedPage::CountLine(IDS_FILES_COPIED, 0, 0));
}

namespace {

// A PC with drives (mount points) that have labels and sizes, and some folders.
class DrivesFileSystem : public ZelvioLibTests::FakeFileSystem {
public:
    // The tests fill this by position, with the free bytes before the total, the same order in
    // which CVolumeInformation takes them.
    struct Volume {
        std::u16string root, label;
        std::uint64_t freeBytes, totalBytes;
    };
    std::vector<Volume> volumes;
    // Folders in which the user cannot make anything.
    std::set<std::u16string> readOnly;

    // Paths are matched exactly, so a path with a trailing '/' is not found unless it was listed
    // that way. Whatever is not in folders counts as not there.
    DWORD GetFileAttributes_(const char16_t* path) override {
        return folders.count(path) != 0 ? ZelvioLib::FILE_ATTRIBUTE_DIRECTORY : ZelvioLib::INVALID_FILE_ATTRIBUTES;
    }
    BOOL CreateFolder(const char16_t* path) override {
        const std::u16string text(path);
        // The parent is the text before the last '/', but at least one character, so that the
        // parent of "/x" is "/" and not empty. For "/srv/locked/x" the last '/' is at 11, which
        // leaves "/srv/locked".
        const std::u16string parent = text.substr(0, std::max<std::size_t>(text.rfind(u'/'), 1));
        return readOnly.count(parent) != 0 ? FALSE : FakeFileSystem::CreateFolder(path);
    }
    Base::SmartPtr<DriveRootList> GetDriveRoots() override {
        auto roots = Base::MakeSmart<DriveRootList>();
        for (const Volume& volume : volumes)
            roots->Add(volume.root.c_str());
        // The list is built in every mode but handed out only in Quiet; otherwise the base class
        // decides what happens.
        return mode == Mode::Quiet ? roots : FakeFileSystem::GetDriveRoots();
    }
    Base::SmartPtr<DriveList> GetDrives() override {
        auto drives = Base::MakeSmart<DriveList>();
        for (const Volume& volume : volumes)
            drives->Add(new ZelvioLib::CDriveInfo(volume.root.c_str(), ZelvioLib::DRIVE_FIXED));
        return mode == Mode::Quiet ? drives : FakeFileSystem::GetDrives();
    }
    // The root must equal a volume's root exactly. An unknown root, or any mode but Quiet, falls
    // through to the base class.
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* root) override {
        for (const Volume& volume : volumes)
            if (mode == Mode::Quiet && volume.root == root)
                return new Platform::CVolumeInformation(volume.label.c_str(), volume.freeBytes, volume.totalBytes);
        return FakeFileSystem::GetVolumeInformation_(root);
    }
};

// The controls are found by the object name made from their id. T may be a base class of the
// control, as with QWidget where only visibility matters; a T that does not fit gives null.
template <class T>
T* Child(QWidget* page, UINT id) {
    return page->findChild<T*>(UILib::ControlName(id));
}

} // namespace

TEST_F(MigrationPagesTest, TheDriveEditorOffersTheNewPcsWritableDrivesWithTheirSizes) {
    Base::SmartPtr<DrivesFileSystem> oldPc = new DrivesFileSystem();
    oldPc->volumes = {{u"/", u"", 1, 2}, {u"/mnt/old", u"", 1, 2}};
    Base::SmartPtr<DrivesFileSystem> newPc = new DrivesFileSystem();
    // The total of the second drive needs the 64-bit literal, since 4 << 30 is 2^32 and does not
    // fit in an int.
    newPc->volumes = {{u"/srv/new", u"NewData", 1536, 4096},
                      {u"/", u"", 1u << 30, 4ull << 30},
                      {u"/srv/locked", u"Locked", 1, 2}};
    newPc->folders = {u"/", u"/srv/new", u"/srv/locked"};
    // The folder exists, so its attributes look like any other's. Only CreateFolder consults
    // readOnly, so a page can learn that this drive is locked only by trying to make a folder
    // there.
    newPc->readOnly = {u"/srv/locked"};
    struct Case {
        const char16_t* destination;
        int changeable;
        const char16_t* selected;
        // The sizes are in steps of 1024: 1536 bytes free is 1.50 KiB and 4096 in total is 4.00
        // KiB. It is empty for the home folder, which is no volume and so has no sizes to show.
        const char16_t* freeText;
        // An extra entry expected in the box when the destination is not a drive of the new PC, or
        // null when there is none.
        const char* homeItem;
    } cases[] = {
        {u"/srv/new", 1, u"/srv/new", u"1.50 KiB free / 4.00 KiB total", nullptr},
        {u"/srv/new", 0, u"/srv/new", u"1.50 KiB free / 4.00 KiB total", nullptr}, // shown, not to be changed
        {u"/srv/locked/x", 1, u"/", u"1.00 GiB free / 4.00 GiB total", nullptr},   // not writable: the first drive
        {u"/home/al/Old", 1, u"/home/al/Old", u"", "/home/al/Old"}, // a folder of the home a mapping gave
    };
    for (const Case& c : cases) {
        CDriveMappingPropertiesPage page;
        page.SourceValue = u"/mnt/old";
        page.DestinationValue = c.destination;
        page.DestinationChangeable = c.changeable;
        page.SourceFileSystem = oldPc.get();
        page.DestinationFileSystem = newPc.get();
        // The fields are set before show() because the controls are read straight after it, with
        // no other call between that could fill them.
        page.show();
        // No label: "Local Disk" and the drive.
        EXPECT_EQ(QStringLiteral("Local Disk (/mnt/old)"), Child<QLineEdit>(&page, CMappingPropertiesPage::NameId)->text());
        auto* drives = Child<QComboBox>(&page, CDriveMappingPropertiesPage::DrivesId);
        // The volumes were given with /srv/new first, yet "/" is expected first, so the box does
        // not follow the order of the volume list. The home folder's entry belongs between the
        // two, hence the insertion at 1.
        QStringList expected {QStringLiteral("/"), QStringLiteral("/srv/new (NewData)")};
        if (c.homeItem != nullptr)
            expected.insert(1, QString::fromUtf8(c.homeItem));
        QStringList offered;
        for (int i = 0; i < drives->count(); ++i)
            offered << drives->itemText(i);
        EXPECT_EQ(expected, offered) << "the locked drive is not offered";
        EXPECT_EQ(c.changeable != 0, drives->isEnabled());
        EXPECT_EQ(Base::String(c.selected), page.GetSelectedDrive());
        EXPECT_EQ(Base::String(c.freeText), page.FreeSpaceText());
        EXPECT_TRUE(page.OnApply());
        // Applying writes the selected drive back. In the case of /srv/locked/x the page therefore
        // changes the value it was given to "/".
        EXPECT_EQ(Base::String(c.selected), page.DestinationValue);
    }
}

TEST_F(MigrationPagesTest, ADriveEditorOverAFailingPeerShowsNothingToChoose) {
    Base::SmartPtr<DrivesFileSystem> oldPc = new DrivesFileSystem();
    oldPc->volumes = {{u"/mnt/old", u"Archive", 1, 2}};
    Base::SmartPtr<DrivesFileSystem> newPc = new DrivesFileSystem();
    // The drive is listed although it must not appear: the empty box then comes from the failing
    // mode, not from a PC without drives.
    newPc->volumes = {{u"/", u"", 1, 2}};
    newPc->mode = ZelvioLibTests::FakeFileSystem::Mode::ThrowBase;
    // The page gets this wrapper instead of newPc, while the old PC is passed as it is and still
    // answers, so the source's label can be shown.
    Base::SmartPtr<ZelvioLib::IFileSystem> wrapped = new ZelvioLib::CExceptionlessFileSystem(newPc.get());
    CDriveMappingPropertiesPage page;
    page.SourceValue = u"/mnt/old";
    page.DestinationValue = u"/";
    page.DestinationChangeable = 1;
    page.SourceFileSystem = oldPc.get();
    page.DestinationFileSystem = wrapped.get();
    page.show();
    EXPECT_EQ(QStringLiteral("Archive (/mnt/old)"), Child<QLineEdit>(&page, CMappingPropertiesPage::NameId)->text());
    EXPECT_EQ(0, Child<QComboBox>(&page, CDriveMappingPropertiesPage::DrivesId)->count());
    EXPECT_TRUE(page.FreeSpaceText().IsNullOrEmpty());
    // The value returned is left unchecked; what counts is that the destination, "/" before, is
    // emptied because nothing could be selected.
    page.OnApply();
    EXPECT_TRUE(page.DestinationValue.IsNullOrEmpty()); // the caller keeps the task's drive
}

TEST_F(MigrationPagesTest, TheFolderEditorShowsTheFolderAndWhereItGoes) {
    Base::SmartPtr<DrivesFileSystem> pc = new DrivesFileSystem();
    for (const int changeable : {0, 1}) {
        CFolderMappingPropertiesPage page;
        page.SourceValue = u"/home/ann/Projects/"; // a trailing '/' is not a name
        page.DestinationValue = u"/srv/new/Projects";
        page.DestinationChangeable = changeable;
        // One file system serves as both PCs and is given no volumes or folders, so the name and
        // destination shown come from the paths themselves.
        page.SourceFileSystem = pc.get();
        page.DestinationFileSystem = pc.get();
        page.show();
        EXPECT_EQ(QStringLiteral("Projects"), Child<QLineEdit>(&page, CMappingPropertiesPage::NameId)->text());
        EXPECT_EQ(QStringLiteral("/srv/new/Projects"),
                  Child<QLineEdit>(&page, CFolderMappingPropertiesPage::DestinationId)->text());
        // isHidden() tells whether the control itself was hidden, whatever the state of its
        // parents, so it fits a check on one button.
        EXPECT_EQ(changeable != 0, !Child<QWidget>(&page, CFolderMappingPropertiesPage::ChangeId)->isHidden());
        EXPECT_TRUE(page.OnApply());
        EXPECT_EQ(Base::String(u"/srv/new/Projects"), page.DestinationValue);
    }
}

// Each row may break several rules, and the expected id is the one checked first. With both paths
// empty the source is reported; with /etc and no destination the unsafe source comes before the
// absent destination.
TEST_F(MigrationPagesTest, AnAddedFolderPairIsCheckedInOrder) {
    using namespace Holvane::Strings;
    Base::SmartPtr<DrivesFileSystem> oldPc = new DrivesFileSystem();
    oldPc->volumes = {{u"/", u"", 1, 2}, {u"/mnt/old", u"", 1, 2}};
    // /etc is listed so that it is refused for what it is and not for being absent, unlike
    // /data/missing. /mnt/old is both a volume and a folder, yet is accepted: only "/" counts as a
    // disk, also when written "//".
    oldPc->folders = {u"/data/docs", u"/etc", u"/mnt/old", u"/mnt/old/Photos"};
    Base::SmartPtr<DrivesFileSystem> newPc = new DrivesFileSystem();
    newPc->volumes = {{u"/", u"", 1, 2}, {u"/data2", u"", 1, 2}};
    // /proc/x exists here for the same reason as /etc on the old PC. /data/docs is left out, so
    // the same path that passes as a source fails as a destination, which shows that each side is
    // looked up on its own PC.
    newPc->folders = {u"/data2", u"/data2/Data", u"/proc/x"};
    struct Case {
        const char16_t* source;
        const char16_t* dest;
        // The id of the message for the first rule broken, or 0 when the pair is accepted.
        UINT failure;
    } cases[] = {
        {u"", u"", IDS_NO_SOURCE_FOLDER},
        {u"/", u"/data2/Data", IDS_SOURCE_IS_DISK},
        {u"//", u"/data2/Data", IDS_SOURCE_IS_DISK},
        {u"/etc", u"", IDS_SOURCE_FOLDER_UNSAFE},
        {u"/data/missing", u"", IDS_SOURCE_FOLDER_UNSAFE},
        {u"/data/docs", u"", IDS_NO_DESTINATION_FOLDER},
        {u"/data/docs", u"/.", IDS_DESTINATION_IS_ROOT},
        {u"/data/docs", u"/", IDS_DESTINATION_IS_ROOT},
        {u"/data/docs", u"/proc/x", IDS_DESTINATION_FOLDER_UNSAFE},
        {u"/data/docs", u"/data/docs", IDS_DESTINATION_FOLDER_UNSAFE}, // a folder of the other PC only
        {u"/data/docs", u"/data2/Data", 0},
        {u"/mnt/old/Photos", u"/data2/Data", 0},
        // A disk of its own mounted at a folder is a folder like any other, on either PC.
        {u"/mnt/old", u"/data2", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.failure, CSelectMigrationFoldersDialog::FirstFailure(oldPc.get(), c.source, newPc.get(), c.dest))
            << std::string(Base::String(c.source).ToUtf8()) << " -> " << Base::String(c.dest).ToUtf8();
}

TEST_F(MigrationPagesTest, AFolderAlreadyInTheListIsNotAddedAgain) {
    using namespace Holvane::Strings;
    using ZelvioLib::CDataFoldersAgent;
    // The 1 in the task's id marks a folder the user added; the detected task below is made with
    // 0. The destination is the same for every added folder, as only the source should decide what
    // is a duplicate.
    const auto added = [](const char16_t* folder) {
        return CDataFoldersAgent::GetFolderMigrationTask(CDataFoldersAgent::GetFolderTaskID(folder, 1), u"Drive /",
                                                         folder, u"/home/new/x", u"/");
    };
    const auto detected = CDataFoldersAgent::GetFolderMigrationTask(CDataFoldersAgent::GetFolderTaskID(u"/data", 0),
                                                                    u"Drive /", u"/data", u"/data", u"/");
    const auto list = Base::MakeSmart<ZelvioLib::CMigrationEngine::TaskList>();
    list->Add(detected);
    list->Add(added(u"/home/old/Plans"));
    const auto& tasks = *list;
    // Same folder and same mark as a task in the list, so it was added before. The task made here
    // is a temporary that lives until the call has returned, which is long enough for the plain
    // pointer passed.
    EXPECT_EQ(IDS_FOLDER_ALREADY_ADDED, CMigrationSelectionPage::DuplicateOf(tasks, added(u"/home/old/Plans").get(),
                                                                             u"/home/old/Plans"));
    // The folder is in the list, but as a detected task, so another message is due, even though
    // the two tasks have different destinations.
    EXPECT_EQ(IDS_FOLDER_ALREADY_PRESENT,
              CMigrationSelectionPage::DuplicateOf(tasks, added(u"/data").get(), u"/data"));
    // A folder inside a listed one is no duplicate: whole paths are compared, so "/data" does not
    // cover "/data/sub".
    EXPECT_EQ(0u, CMigrationSelectionPage::DuplicateOf(tasks, added(u"/data/sub").get(), u"/data/sub"));
}
