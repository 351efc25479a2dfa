// The new-folder dialog's checks, headless.
#include "filebrowser/CCreateFolderDialog.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>

namespace FileBrowserTests {
namespace {

// Puts names into the new-folder dialog, presses OK through accept, and compares what the dialog
// said with whether it closed. A replaced showMessage catches the texts, so no box waits for an
// answer. Every table row gets a dialog of its own; a second test covers the parent folder's label
// and cancelling.
struct DialogCase {
    const char* name;
    const char* message; // empty: the dialog closes with OK
};

TEST(CreateFolderDialogTest, ChecksTheNameOnOk) {
    const std::string tooLong(256, 'n'); // NAME_MAX is 255 bytes
    const DialogCase cases[] = {
        {"", "The folder name cannot be blank."},
        {"a/b", "A folder name can't contain the character \"/\"."},
        {tooLong.c_str(), "The folder name is too long. A name can have at most 255 bytes, and a character such as é or ß takes two or more of them."},
        {"..", "The names \".\" and \"..\" are reserved. Choose another name."},
        {"a.b", ""},
        {"notes: 2026?", ""}, // what Linux file systems take
        {"x*y <z>", ""},
        {" spaced ", ""},
    };
    for (const DialogCase& c : cases) {
        CCreateFolderDialog dialog;
        std::vector<std::string> messages;
        // Set before accept, which reports a refused name through it.
        dialog.showMessage = [&](const Base::String& text) { messages.push_back(text.ToUtf8()); };
        dialog.ParentFolder = u"/home/ann/<b>Docs</b>";
        dialog.show();
        dialog.NameEdit()->setText(QString::fromUtf8(c.name));
        dialog.accept();
        if (*c.message == 0) {
            EXPECT_TRUE(messages.empty()) << c.name;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
            EXPECT_EQ(dialog.get_Name().ToUtf8(), c.name);
        } else {
            // A refusal gives one message and leaves the dialog open, so the name can be
            // corrected.
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_EQ(messages[0], c.message);
            EXPECT_TRUE(dialog.isVisible()) << c.name;
        }
    }
}

TEST(CreateFolderDialogTest, ShowsTheFolderAsPlainTextAndCancelsWithoutChecks) {
    CCreateFolderDialog dialog;
    int shown = 0;
    dialog.showMessage = [&](const Base::String&) { ++shown; };
    dialog.ParentFolder = u"/home/ann/<b>Docs</b>";
    dialog.show();
    // With a label's default automatic format these tags would be taken as markup and vanish from
    // view.
    EXPECT_EQ(dialog.FolderLabel()->text(), QStringLiteral("/home/ann/<b>Docs</b>"));
    EXPECT_EQ(dialog.FolderLabel()->textFormat(), Qt::PlainText);
    // Focus is demanded only of an active window, since a headless platform may not activate it.
    EXPECT_TRUE(dialog.NameEdit()->hasFocus() || !dialog.isActiveWindow());
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(shown, 0);
}

} // namespace
} // namespace FileBrowserTests
