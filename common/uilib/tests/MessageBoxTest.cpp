// The message box: buttons by type, default and cancel, Enter, Escape and close.
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxButtons.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/SystemIcon.h"
#include "uilib/QtText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace UILib;

std::vector<int> Ids(CMessageBox& box) {
    std::vector<int> ids;
    for (const auto& info : *box.GetButtons())
        ids.push_back(info->Id);
    return ids;
}

// Joins the captions in list order with "|", keeping the "&" that marks the access key, so one
// string checks wording, order and keys.
std::string Texts(CMessageBox& box) {
    std::string texts;
    for (const auto& info : *box.GetButtons())
        texts += (texts.empty() ? "" : "|") + info->Button->text().toStdString();
    return texts;
}

// In the table -1 means that there is no such button. A lone OK button is also the cancel button,
// while Yes/No and Abort/Retry/Ignore have none. A default position beyond the last button falls
// back to the first: MB_YESNO with MB_DEFBUTTON3 gives IDYES. Types 7 and 15 have no buttons,
// hence neither a default nor a cancel id.
TEST(MessageBox, EachTypeShowsItsButtonsDefaultAndCancel) {
    struct Case {
        UINT type;
        std::vector<int> ids;
        const char* texts;
        int defaultId, cancelId;
    } cases[] = {
        {MB_OK, {IDOK}, "&OK", IDOK, IDOK},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, "&OK|Cancel", IDOK, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, "&Abort|&Retry|&Ignore", IDABORT, -1},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, "&Yes|&No|Cancel", IDYES, IDCANCEL},
        {MB_YESNO, {IDYES, IDNO}, "&Yes|&No", IDYES, -1},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, "&Retry|Cancel", IDRETRY, IDCANCEL},
        {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, "Cancel|&Try Again|&Continue", IDCANCEL, IDCANCEL},
        {7, {}, "", -1, -1},
        {15, {}, "", -1, -1},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, "&Yes|&No|Cancel", IDNO, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, "&Yes|&No|Cancel", IDCANCEL, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, "&Yes|&No", IDYES, -1}, // not that many buttons
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON4, {IDABORT, IDRETRY, IDIGNORE}, "&Abort|&Retry|&Ignore", IDABORT, -1},
    };
    for (const Case& c : cases) {
        CMessageBox box(nullptr, u"Text", u"Caption", c.type, 0);
        box.OpenBox();
        EXPECT_EQ(Ids(box), c.ids) << c.type;
        EXPECT_EQ(Texts(box), c.texts) << c.type;
        EXPECT_EQ(box.GetDefaultId(), c.defaultId) << c.type;
        EXPECT_EQ(box.GetCancelId(), c.cancelId) << c.type;
        // The title bar offers a close button only when there is a cancel button for it to answer
        // with.
        EXPECT_EQ(box.windowFlags().testFlag(Qt::WindowCloseButtonHint), c.cancelId != -1) << c.type;
        box.hide();
    }
}

// The id the box ends with after a key, or 0 while it stays open.
int AfterKey(UINT type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int focusIndex = -1) {
    CMessageBox box(nullptr, u"Text", u"Caption", type, 0);
    box.OpenBox();
    if (focusIndex >= 0)
        box.GetButtons()->get_Item(focusIndex)->Button->setFocus();
    // The key is sent to the box and not to the focused button, so it is the box that has to work
    // out which button is meant.
    QTest::keyClick(&box, static_cast<Qt::Key>(key), modifiers);
    // Visibility is checked first because result() means something only once the box has ended.
    // None of the expected answers is 0, so 0 can stand for a box that is still open.
    return box.isVisible() ? 0 : box.result();
}

// Enter prefers the focused button to the default: with focus on index 2 of Yes/No/Cancel it
// answers IDCANCEL, although Yes is the default. Escape ignores focus and answers the cancel
// button, and Ctrl+Pause does the same. Without a cancel button Escape leaves the box open. Type 7
// has no buttons, so Enter ends the box with -1, the default id it reports.
TEST(MessageBox, EnterAnswersTheFocusedOrDefaultButtonEscapeTheCancelButton) {
    struct Case {
        UINT type;
        int key;
        Qt::KeyboardModifiers modifiers;
        int focusIndex;
        int expected; // 0: the box stays open
    } cases[] = {
        {MB_OK, Qt::Key_Return, Qt::NoModifier, -1, IDOK},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, Qt::Key_Return, Qt::NoModifier, -1, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, Qt::Key_Enter, Qt::KeypadModifier, -1, IDNO},
        {MB_YESNOCANCEL, Qt::Key_Return, Qt::NoModifier, 2, IDCANCEL},
        {MB_OKCANCEL, Qt::Key_Escape, Qt::NoModifier, -1, IDCANCEL},
        {MB_OK, Qt::Key_Escape, Qt::NoModifier, -1, IDOK},
        {MB_CANCELTRYCONTINUE, Qt::Key_Escape, Qt::NoModifier, 2, IDCANCEL},
        {MB_RETRYCANCEL, Qt::Key_Pause, Qt::ControlModifier, -1, IDCANCEL},
        {MB_YESNO, Qt::Key_Escape, Qt::NoModifier, -1, 0},
        {MB_ABORTRETRYIGNORE, Qt::Key_Escape, Qt::NoModifier, -1, 0},
        {7, Qt::Key_Return, Qt::NoModifier, -1, -1},
        {7, Qt::Key_Escape, Qt::NoModifier, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AfterKey(c.type, c.key, c.modifiers, c.focusIndex), c.expected) << c.type << " key " << c.key;
}

// MB_YESNO has no cancel button, so close() is refused and the box stays visible. MB_YESNOCANCEL
// closes with IDCANCEL.
TEST(MessageBox, TheCloseButtonAnswersCancelAndIsIgnoredWithoutOne) {
    for (UINT type : {MB_YESNO, MB_YESNOCANCEL}) {
        CMessageBox box(nullptr, u"Text", u"Caption", type, 0);
        box.OpenBox();
        box.close();
        EXPECT_EQ(box.isVisible(), type == MB_YESNO) << type;
        if (type == MB_YESNOCANCEL) {
            EXPECT_EQ(box.result(), IDCANCEL);
        }
    }
}

TEST(MessageBox, TheCheckBoxStateIsShownAndReturnedHoweverTheBoxEnds) {
    CMessageBox box(nullptr, u"Replace the file?", u"Caption", MB_OKCANCEL, 0);
    box.CheckBoxText = u"Repeat my answer next time";
    box.CheckBoxState = 1;
    box.OpenBox();
    // The check box is found by its object name, which is its id written in decimal.
    auto* check = box.findChild<QCheckBox*>(QString::number(CMessageBox::CheckBoxId));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isChecked());
    // Changed from the initial state, so that the 0 read at the end can only come from the
    // control. Ending with Escape shows that the state is copied back even when the answer is
    // Cancel.
    check->setChecked(false);
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_EQ(box.result(), IDCANCEL);
    EXPECT_EQ(box.CheckBoxState, 0);
}

TEST(MessageBox, TextIsPlainAndWrapsAtHalfTheScreenPlus100) {
    // Holds tags and an ampersand, which a label left to detect the format could take for rich
    // text. The label must be set to plain text so that such paths appear as written.
    const std::u16string markup = u"<b>/home/user/<i>file</i></b> & more";
    CMessageBox box(nullptr, markup.c_str(), nullptr, MB_OK, 0);
    box.OpenBox();
    EXPECT_EQ(box.TextLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Quolvex")); // empty caption: the application's name

    std::u16string longText;
    for (int i = 0; i < 400; ++i)
        longText += u"word ";
    CMessageBox wide(nullptr, longText.c_str(), u"Caption", MB_OK, 0);
    wide.OpenBox();
    // On a screen 1920 wide the limit is 960 + 100 = 1060. The width must lie within 60 pixels
    // below the limit, which shows that the lines use the room they have, and a height above three
    // lines shows that the text did wrap.
    const int limit = QApplication::primaryScreen()->geometry().width() / 2 + 100;
    EXPECT_LE(wide.TextLabel()->width(), limit);
    EXPECT_GT(wide.TextLabel()->width(), limit - 60);
    EXPECT_GT(wide.TextLabel()->height(), 3 * wide.fontMetrics().height());
}

// WithDefaultIcon adds an icon only where the type names none: the OK types get Exclamation and
// the Yes/No types Question. An icon already given is kept, as in MB_YESNO with
// MB_ICONINFORMATION. Retry/Cancel and Abort/Retry/Ignore stay without one. MB_OK with 0x50 also
// ends with 0 and not Exclamation, so those bits count as a choice already made.
TEST(MessageBox, TypesWithoutIconGetTheDefaultIconOfTheirButtons) {
    struct Case {
        UINT type;
        int icon;
    } cases[] = {
        {MB_OK, CSystemIcon::Exclamation},
        {MB_OKCANCEL, CSystemIcon::Exclamation},
        {MB_YESNO, CSystemIcon::Question},
        {MB_YESNOCANCEL, CSystemIcon::Question},
        {MB_YESNO | MB_ICONINFORMATION, CSystemIcon::Asterisk},
        {MB_RETRYCANCEL, 0},
        {MB_ABORTRETRYIGNORE, 0},
        {MB_OK | MB_ICONHAND, CSystemIcon::Hand},
        {MB_OK | 0x50, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxButtons::IconForType(CStyledApp::WithDefaultIcon(c.type)), c.icon) << c.type;
    EXPECT_FALSE(CSystemIcon::Load(CSystemIcon::Question).isNull()); // the Adwaita theme is found
}

} // namespace
