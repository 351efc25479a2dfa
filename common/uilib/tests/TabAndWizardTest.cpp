// The tab control's veto and the wizard's page switching.
#include "base/Exception.h"
#include "uilib/SmartTabCtrl.h"
#include "uilib/Wizard.h"
#include "uilib/WindowHandles.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace UILib;

// Runs f and checks that it throws an ArgumentNullException with the message; the exception is deleted.
template <class F>
void ExpectNullArgument(F&& f, const char16_t* message) {
    // The exception is thrown as a pointer, so it is caught as one and the handler owns it. An
    // exception of another type is not caught here and fails the test.
    try {
        f();
        ADD_FAILURE() << "nothing thrown";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, message);
        delete e;
    }
}

// Stands in for a page with a say in being left: allowLeave is its answer, and asked counts the
// questions, refused ones included.
class TestPage : public CPage {
public:
    BOOL OnKillActive() override {
        ++asked;
        return allowLeave;
    }
    BOOL allowLeave = TRUE;
    int asked = 0;
};

struct TabHost {
    // dialog is declared before tabs, so it exists when the control is created on it.
    TabHost() : tabs(new CSmartTabCtrl(&dialog)) {
        dialog.resize(400, 300);
        tabs->setGeometry(0, 0, 400, 300);
        for (int i = 0; i < 3; ++i) {
            pages.push_back(new TestPage);
            // Captions count from 1 while tab indexes count from 0: i = 0 gives "Page 1".
            tabs->AddPage(pages.back(), (u"Page " + std::u16string(1, u'1' + i)).c_str());
        }
        dialog.show();
    }
    // Clicks the tab bar itself, so the change of tab goes through the same path as a user's
    // click, including the question to the page being left.
    void Click(int tab) { QTest::mouseClick(tabs->TabBar(), Qt::LeftButton, {}, tabs->TabBar()->tabRect(tab).center()); }
    QDialog dialog;
    CSmartTabCtrl* tabs;
    std::vector<TestPage*> pages;
};

TEST(SmartTabCtrl, ShowsOnlyTheSelectedTabsPage) {
    TabHost host;
    EXPECT_TRUE(host.pages[0]->isVisible());
    EXPECT_FALSE(host.pages[1]->isVisible());
    EXPECT_FALSE(host.pages[2]->isVisible());
    // The page starts below the tab bar and does not cover it.
    EXPECT_GT(host.pages[0]->y(), host.tabs->TabBar()->tabRect(0).bottom());
    host.Click(2);
    EXPECT_EQ(host.tabs->GetCurSel(), 2);
    EXPECT_FALSE(host.pages[0]->isVisible());
    EXPECT_TRUE(host.pages[2]->isVisible());
    // The dialog's own focusWidget is asked because it is set even when the window is not the
    // active one.
    EXPECT_EQ(host.dialog.focusWidget(), host.pages[2]);
    // Asked once, for the click; showing the first page at the start asks nothing.
    EXPECT_EQ(host.pages[0]->asked, 1);
}

TEST(SmartTabCtrl, APageThatRefusesToBeLeftKeepsItsTab) {
    TabHost host;
    host.pages[0]->allowLeave = FALSE;
    host.Click(1);
    // The keyboard is held to the same veto as the mouse, so the click and the key make two
    // questions.
    QTest::keyClick(host.tabs->TabBar(), Qt::Key_Right);
    EXPECT_EQ(host.tabs->GetCurSel(), 0);
    EXPECT_TRUE(host.pages[0]->isVisible());
    EXPECT_FALSE(host.pages[1]->isVisible());
    EXPECT_EQ(host.pages[0]->asked, 2);
    host.Click(0); // the current tab: nothing to ask
    EXPECT_EQ(host.pages[0]->asked, 2);
    host.pages[0]->allowLeave = TRUE;
    host.Click(1);
    EXPECT_EQ(host.tabs->GetCurSel(), 1);
    EXPECT_TRUE(host.pages[1]->isVisible());
}

TEST(SmartTabCtrl, CaptionsAreCutAndArgumentsChecked) {
    TabHost host;
    const std::u16string caption(600, u'x');
    host.tabs->AddPage(new TestPage, caption.c_str());
    // The fourth tab has index 3. Of the 600 characters, 511 are kept.
    EXPECT_EQ(host.tabs->TabBar()->tabText(3).size(), 511);
    ExpectNullArgument([&] { host.tabs->AddPage(nullptr, u"x"); }, u"Argument pPage is NULL");
    auto* page = new TestPage;
    ExpectNullArgument([&] { host.tabs->AddPage(page, nullptr); }, u"Argument Caption is NULL");
    // The call threw before taking the page over, so the test still owns it.
    delete page;
}

TEST(SmartTabCtrl, EnterInsideAPageDoesNotEndIt) {
    TabHost host;
    auto* edit = new QLineEdit(host.pages[0]);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    // isVisibleTo asks whether the page itself was hidden, whatever became of the dialog, which
    // Escape may close.
    EXPECT_TRUE(host.pages[0]->isVisibleTo(&host.dialog));
}

// Records the calls of the wizard into one shared journal.
class JournalPage : public CWizardPage {
public:
    // The journal is held by reference, so the pages of one wizard write into the same list and
    // the order of calls across pages can be compared.
    JournalPage(CWizard* wizard, std::u16string name, std::vector<std::string>& journal)
        : CWizardPage(100, wizard), name_(std::move(name)), journal_(journal) {}
    Base::String GetPageName() override { return Base::String(name_.c_str()); }
    BOOL OnSetActive() override {
        Note("set-active", isVisible());
        return TRUE;
    }
    BOOL OnKillActive() override {
        Note("kill", isVisible());
        return FALSE; // ignored: a page cannot refuse to be left
    }
    void OnCancel() override { Note("cancel", isVisible()); }

protected:
    BOOL OnInitDialog() override {
        Note("init", isVisible());
        return TRUE;
    }
    void OnActivate() override { Note("activate", isVisible()); }

private:
    // An entry is the name, the call and the page's visibility at that moment: "A:kill+" means A
    // was asked to leave while still shown, "B:init-" that B was set up while hidden. The name is
    // narrowed character by character, which suits the plain ASCII names used here.
    void Note(const char* what, bool visible) {
        journal_.push_back(std::string(name_.begin(), name_.end()) + ":" + what + (visible ? "+" : "-"));
    }
    std::u16string name_;
    std::vector<std::string>& journal_;
};

struct WizardHost {
    WizardHost() : wizard(new CWizard(&dialog)) {
        dialog.resize(300, 200);
        wizard->setGeometry(10, 10, 280, 180);
        // Adding pages activates none of them; each test picks its first page with SetActivePage.
        for (const char16_t* name : {u"A", u"B", u"C"})
            wizard->AddPage(new JournalPage(wizard, name, journal));
        dialog.show();
    }
    QDialog dialog;
    CWizard* wizard;
    std::vector<std::string> journal;
};

TEST(Wizard, PagesAreActivatedByAPostedEventAfterTheyAreShown) {
    WizardHost host;
    EXPECT_EQ(host.wizard->SetActivePage(0), 1);
    // Both steps run inside SetActivePage, before the page is shown. The activation is missing
    // because it waits for the event loop.
    EXPECT_EQ(host.journal, (std::vector<std::string>{"A:init-", "A:set-active-"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.journal.back(), "A:activate+");

    host.journal.clear();
    EXPECT_EQ(host.wizard->SetActivePage(1), 1);
    QCoreApplication::processEvents();
    // The old page is left while still visible, and its FALSE does not stop the switch. B is
    // initialised now because this is its first time.
    EXPECT_EQ(host.journal, (std::vector<std::string>{"A:kill+", "B:init-", "B:set-active-", "B:activate+"}));
    EXPECT_FALSE(host.wizard->GetActivePage() == nullptr);
    // The active page is registered as a window, so its handle can be used for messages.
    EXPECT_EQ(host.wizard->GetActivePageWindow(), CWindowHandles::HandleOf(host.wizard->GetActivePage()));

    // The current page again: leave and enter steps run again, and a new WM_ACTIVATE.
    host.journal.clear();
    EXPECT_EQ(host.wizard->SetActivePage(1), 1);
    QCoreApplication::processEvents();
    // There is no second "init", which belongs to the first entry alone. The minus after
    // "set-active" shows that the page is hidden between leaving and entering, even when it is the
    // same page.
    EXPECT_EQ(host.journal, (std::vector<std::string>{"B:kill+", "B:set-active-", "B:activate+"}));
}

TEST(Wizard, OutOfRangeIndexesAndTheCurrentNameChangeNothing) {
    WizardHost host;
    host.wizard->SetActivePage(0);
    QCoreApplication::processEvents();
    host.journal.clear();
    EXPECT_EQ(host.wizard->SetActivePage(-1), 0);
    // Three pages have the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(host.wizard->SetActivePage(3), 0);
    // Unlike SetActivePage with the current index, which runs the leave and enter steps again, the
    // current page's name is refused with 0.
    EXPECT_EQ(host.wizard->SetActivePageByName(u"A"), 0);
    EXPECT_EQ(host.wizard->SetActivePageByName(u"a"), 0); // names match exactly
    // Lets a wrongly posted activation reach the journal before it is checked for being empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.journal.empty());
    EXPECT_TRUE(host.wizard->GetActivePage()->isVisible());
    EXPECT_EQ(host.wizard->SetActivePageByName(u"C"), 1);
    EXPECT_EQ(host.wizard->GetActiveIndex(), 2);
}

TEST(Wizard, APageIsSizedOnlyWhenFirstShown) {
    WizardHost host;
    host.wizard->SetActivePage(0);
    EXPECT_EQ(host.wizard->GetActivePage()->geometry(), host.wizard->rect());
    host.wizard->SetActivePage(1);
    host.wizard->resize(200, 100);
    host.wizard->SetActivePage(0);
    // Page A got 280 x 180 on its first showing and keeps it, although the wizard has since shrunk
    // to 200 x 100.
    EXPECT_EQ(host.wizard->GetActivePage()->size(), QSize(280, 180));
}

// In a window that scrolls (too tall for its screen), a page entered while the page
// before was scrolled down to its buttons shows from its top, where its title is.
TEST(Wizard, APageEnteredInAScrolledWindowShowsFromItsTop) {
    // Declared before the dialog, so it outlives the pages that write to it.
    std::vector<std::string> journal;
    QDialog dialog;
    dialog.resize(300, 200);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setGeometry(0, 0, 300, 200);
    auto* content = new QWidget;
    // Larger than the 300 x 200 scroll area in both directions, so both bars have somewhere to go.
    content->setFixedSize(600, 500);
    auto* wizard = new CWizard(content);
    wizard->setGeometry(0, 0, 600, 500);
    for (const char16_t* name : {u"A", u"B"})
        wizard->AddPage(new JournalPage(wizard, name, journal));
    scroll->setWidget(content);
    dialog.show();
    wizard->SetActivePage(0);
    QCoreApplication::processEvents();
    scroll->ensureVisible(600, 500); // to the first page's Next button, bottom right
    // Without a real scroll in both directions, the zeros expected below would hold from the start
    // and prove nothing.
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
    ASSERT_GT(scroll->horizontalScrollBar()->value(), 0);
    wizard->SetActivePage(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(wizard->GetActivePage()->visibleRegion().isEmpty());
}

TEST(Wizard, IndexesCountFromZeroAndNullArgumentsThrow) {
    QWidget parent;
    auto* wizard = new CWizard(&parent);
    std::vector<std::string> journal;
    // AddPage returns the new page's index, so the thirteenth page gets 12.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(wizard->AddPage(new JournalPage(wizard, u"P", journal)), i);
    ExpectNullArgument([&] { wizard->AddPage(nullptr); }, u"Argument pPage is NULL");
    // The base class constructor throws, so the page never comes to exist and there is nothing to
    // free.
    ExpectNullArgument([&] { JournalPage page(nullptr, u"P", journal); }, u"Argument pWizard is NULL");
}

TEST(Wizard, FinishCancelsTheCurrentPageAndEndsTheDialog) {
    WizardHost host;
    host.wizard->SetActivePage(2);
    QCoreApplication::processEvents();
    host.journal.clear();
    EXPECT_EQ(host.wizard->Finish(), 1);
    // Finishing calls OnCancel on the current page and does not go through OnKillActive, so no
    // "kill" entry appears.
    EXPECT_EQ(host.journal, (std::vector<std::string>{"C:cancel+"}));
    EXPECT_FALSE(host.dialog.isVisible());
    EXPECT_EQ(host.dialog.result(), 1);
    QCoreApplication::processEvents(); // the posted quit finds no loop to end
}

} // namespace
