// The styled dialog's keyboard: Return and Enter press OK (the first flat button) or
// the flat button that has the focus, as a default button does.
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/ScreenFit.h"
#include "uilib/StyledDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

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

// The folder dialogs' size: at a display scale that makes it larger than the screen,
// the dialog takes the room there is and scrolls to every control; else it keeps its
// size. Run at scale 1 and 1.5.
TEST(StyledDialogTest, ADialogLargerThanTheScreenFitsAndScrolls) {
    for (const QSize size : {QSize(660, 520), QSize(300, 200)}) {
        OptionsDialog dialog;
        dialog.setFixedSize(size);
        dialog.ok->move(size.width() - 190, size.height() - 40);
        dialog.show();
        QApplication::processEvents();
        const QRect room = dialog.screen()->availableGeometry();
        EXPECT_LE(dialog.width(), room.width());
        EXPECT_LE(dialog.height(), room.height());
        auto* scroll = dialog.findChild<QScrollArea*>();
        const bool fits = size.width() < room.width() - 16 && size.height() < room.height() - 80;
        if (fits) {
            EXPECT_EQ(scroll, nullptr);
            EXPECT_EQ(dialog.size(), size);
            continue;
        }
        ASSERT_NE(scroll, nullptr);
        // Too tall only, it scrolls up and down only.
        const int bar = dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (size.width() + bar <= room.width() - 16) {
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        }
        // The bottom-right OK can be scrolled to, and Return still presses it.
        scroll->ensureWidgetVisible(dialog.ok);
        QApplication::processEvents();
        EXPECT_FALSE(dialog.ok->visibleRegion().isEmpty());
        std::filesystem::create_directories(QUOLVEX_BINARY_DIR "/Testing/screenshots");
        dialog.grab().save(QStringLiteral(QUOLVEX_BINARY_DIR "/Testing/screenshots/styled-dialog-scrolled.png"));
        QTest::keyClick(dialog.field, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), 1);
    }
}

// A dialog whose large controls can give way (the folder trees) shrinks them, not the
// rest, when the screen is too short or too narrow, and keeps OK in sight without scrolling where
// that is enough; on a screen that has the room it is left as it is. Run at scale 1
// and 1.5.
TEST(StyledDialogTest, ADialogTallerThanTheScreenShortensItsTreesFirst) {
    OptionsDialog dialog;
    dialog.setFixedSize(660, 520);
    auto* tree = new QWidget(&dialog);
    tree->setGeometry(20, 92, 300, 310);
    auto* above = new QWidget(&dialog);
    above->setGeometry(20, 70, 300, 20);
    dialog.ok->move(460, 478);
    const QRect room = dialog.screen()->availableGeometry();
    const bool shrank = CScreenFit::GiveWay(&dialog, Qt::Vertical, {{92, 402}}, 150);
    EXPECT_EQ(shrank, dialog.height() < 520);
    if (room.height() >= 520 + 80) {
        EXPECT_FALSE(shrank) << "a screen with room leaves the dialog alone";
    }
    const int cut = 520 - dialog.height();
    EXPECT_LE(cut, 160);
    EXPECT_EQ(tree->geometry(), QRect(20, 92, 300, 310 - cut));
    EXPECT_EQ(above->geometry(), QRect(20, 70, 300, 20));
    EXPECT_EQ(dialog.ok->geometry().topLeft(), QPoint(460, 478 - cut));
    // Too wide as well: two trees side by side get narrower, OK keeps to the right.
    auto* right = new QWidget(&dialog);
    right->setGeometry(340, 92, 300, 310 - cut);
    const bool narrowed = CScreenFit::GiveWay(&dialog, Qt::Horizontal, {{20, 320}, {340, 640}}, 200);
    const int across = 660 - dialog.width();
    EXPECT_EQ(narrowed, across > 0);
    EXPECT_EQ(tree->width() + right->width(), 600 - across);
    EXPECT_EQ(right->x(), 340 + tree->width() - 300);
    EXPECT_EQ(dialog.ok->x(), 460 - across);
    EXPECT_EQ(above->width(), tree->width());
    dialog.show();
    QApplication::processEvents();
    if (dialog.findChild<QScrollArea*>() == nullptr) {
        EXPECT_EQ(dialog.ok->visibleRegion().boundingRect(), QRect(0, 0, 85, 28)) << "OK whole in sight";
    }
}

} // namespace
