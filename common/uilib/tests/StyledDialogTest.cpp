// The styled dialog's keyboard: Return and Enter press OK (the first flat button) or
// the flat button that has the focus, as a default button does.
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/StyledDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace UILib;

// A dialog with a text field, OK (1) and Cancel (2), as the program's option dialogs.
class OptionsDialog : public CStyledDialog {
public:
    OptionsDialog() : CStyledDialog(1) {
        field = new QLineEdit(this);
        field->setGeometry(10, 10, 200, 24);
        for (int id : {1, 2}) {
            auto* button = new CFlatButton(this);
            button->setObjectName(ControlName(id));
            button->setText(id == 1 ? QStringLiteral("OK") : QStringLiteral("Cancel"));
            button->setGeometry(10 + 95 * (id - 1), 50, 85, 28);
            connect(button, &QAbstractButton::clicked, this, [this, id] { done(id); });
            (id == 1 ? ok : cancel) = button;
        }
        Children.FlatButton1Id = 1;
        Children.FlatButton2Id = 2;
    }
    QLineEdit* field;
    CFlatButton* ok = nullptr;
    CFlatButton* cancel = nullptr;
};

TEST(StyledDialogTest, ReturnAndEnterPressOkOrTheFocusedButton) {
    const struct {
        Qt::Key key;
        bool onCancel;
        bool okDisabled;
        int result;
    } cases[] = {{Qt::Key_Return, false, false, 1}, {Qt::Key_Enter, false, false, 1},
                 {Qt::Key_Return, true, false, 2}, {Qt::Key_Return, false, true, 0}};
    for (const auto& c : cases) {
        OptionsDialog dialog;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        dialog.ok->setEnabled(!c.okDisabled);
        if (c.onCancel)
            dialog.cancel->setFocus();
        else
            dialog.field->setFocus();
        // Typed into the text field (or on the focused button), as the user does.
        QTest::keyClick(c.onCancel ? static_cast<QWidget*>(dialog.cancel) : dialog.field, c.key);
        EXPECT_EQ(dialog.result(), c.result) << c.key << " " << c.onCancel;
        EXPECT_EQ(dialog.isVisible(), c.result == 0);
    }
}

} // namespace
