/*
 * Builds and runs a message box whose controls are placed by hand. DoModal and OpenBox both go
 * through OnInitDialog, which on its first call turns the type bits into buttons, icon and ids,
 * creates the widgets and lays them out. Clicks, keys and closing the window lead to EndBox, which
 * stores the check box state and ends the dialog with a button id as its result. The check box
 * fields must be set before DoModal or OpenBox, because the widgets are made only once.
 */
#include "uilib/MessageBox.h"

#include "platform/Util.h"
#include "uilib/AppName.h"
#include "uilib/ControlName.h"
#include "uilib/ApplicationResources.h"
#include "uilib/DialogUnits.h"
#include "uilib/MessageBoxButtons.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledOccManager.h"
#include "uilib/SystemIcon.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

namespace UILib {
namespace {

constexpr int IconSize = 32;
// The client area ends this many pixels above the laid-out height.
constexpr int BottomTrim = 10;

QString ObjectName(int id) { return ControlName(static_cast<UINT>(id)); }

} // namespace

// A null text becomes an empty one, and a null or empty caption the application's name. The
// widgets are not made yet, so the caller can still set the check box fields.
CMessageBox::CMessageBox(QWidget* pParent, const char16_t* text, const char16_t* caption, UINT type, UINT helpId)
    : QDialog(pParent),
      owner_(pParent),
      text_(text == nullptr ? u"" : text),
      caption_(caption == nullptr || *caption == 0 ? GetAppName() : Base::String(caption)),
      type_(type),
      helpId_(helpId),
      buttons_(new Base::List<Base::SmartPtr<CButtonInfo>>),
      buttonStyle_(CApplicationResources::Instance().FlatButtonStyle) {
    CStyledOccManager::PreCreateDialog(this);
    CApplicationResources::Instance().ApplyBackground(this);
}

CMessageBox::~CMessageBox() = default;

// Blocks until the box ends and returns the id that EndBox gave to done.
int CMessageBox::DoModal() {
    OnInitDialog();
    return exec();
}

// Returns at once, so the box must outlive the call; the answer comes with QDialog's finished
// signal.
void CMessageBox::OpenBox() {
    OnInitDialog();
    open();
}

void CMessageBox::OnInitDialog() {
    // A second showing reuses the widgets instead of adding them again.
    if (built_)
        return;
    built_ = true;
    setWindowTitle(ToQString(caption_));
    setWhatsThis(QString::number(helpId_));

    const MessageBoxButtons set = MessageBoxButtons::ForType(type_);
    for (const MessageBoxButtons::Button& b : set.Buttons)
        AddButton(b.Id, b.TextId);
    defaultId_ = set.DefaultId;
    cancelId_ = set.CancelId;
    iconId_ = MessageBoxButtons::IconForType(type_);

    // The order matters: CreateControls makes one widget for each listed button, and Layout
    // measures and moves those widgets.
    CreateControls();
    Layout();

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (cancelId_ != -1)
        flags |= Qt::WindowCloseButtonHint; // without a cancel button there is nothing to close with
    if ((type_ & MB_TOPMOST) != 0)
        flags |= Qt::WindowStaysOnTopHint;
    // Done before the box is shown, since setWindowFlags hides a visible window.
    setWindowFlags(flags);
    setWindowModality((type_ & MB_SYSTEMMODAL) != 0 ? Qt::ApplicationModal : Qt::WindowModal);
    if ((type_ & MB_SETFOREGROUND) != 0) {
        raise();
        activateWindow();
    }
    for (const auto& info : *buttons_) {
        if (info->Id == defaultId_) {
            // Set by hand, because CHoverButton turns off the automatic default that focus would
            // give.
            info->Button->setDefault(true);
            info->Button->setFocus(Qt::OtherFocusReason);
        }
    }
}

void CMessageBox::AddButton(int id, UINT textId) {
    // An id already listed is skipped, so the first button with it keeps its text and place.
    for (const auto& info : *buttons_)
        if (info->Id == id)
            return;
    buttons_->Add(Base::SmartPtr<CButtonInfo>(new CButtonInfo(id, Platform::CUtil::LoadString(textId))));
}

void CMessageBox::CreateControls() {
    if (iconId_ != 0) {
        iconLabel_ = new QLabel(this);
        iconLabel_->setObjectName(ObjectName(0xFFFF));
        iconLabel_->setPixmap(CSystemIcon::Load(iconId_).pixmap(IconSize, IconSize));
        // Takes no input, but is not drawn greyed as a disabled label would be.
        iconLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        iconLabel_->setFixedSize(IconSize, IconSize);
    }
    textLabel_ = new QLabel(this);
    // The icon has the same name, 65535, so the name does not single out either label.
    textLabel_->setObjectName(ObjectName(0xFFFF));
    // Markup in the message is shown as typed, not interpreted.
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setWordWrap(true);
    textLabel_->setText(ToQString(text_));
    textLabel_->setAlignment(((type_ & MB_RIGHT) != 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    if ((type_ & MB_RTLREADING) != 0)
        textLabel_->setLayoutDirection(Qt::RightToLeft);
    if (!CheckBoxText.IsNullOrEmpty()) {
        checkBox_ = new QCheckBox(ToQString(CheckBoxText), this);
        checkBox_->setObjectName(ObjectName(CheckBoxId));
        // Any nonzero state shows as checked; EndBox writes back 1 or 0.
        checkBox_->setChecked(CheckBoxState != 0);
    }
    for (const auto& info : *buttons_) {
        info->Button = new CFlatButton(this);
        info->Button->setObjectName(ObjectName(info->Id));
        info->Button->setText(ToQString(info->Text));
        info->Button->setFocusPolicy(Qt::StrongFocus);
        if (buttonStyle_)
            info->Button->SetButtonStyle(buttonStyle_);
        // Copied by value into the handler, which runs long after this loop variable is gone.
        const int id = info->Id;
        connect(info->Button, &QPushButton::clicked, this, [this, id] { EndBox(id); });
    }
}

// Places everything in dialog units of the box's font; the text wraps at half the
// screen's width plus 100 pixels.
void CMessageBox::Layout() {
    const CDialogUnits du(font());
    // With base units of 7 by 16 pixels this gives u = 14, v = 16, bw = 101 and bh = 32.
    const int u = du.H(8), v = du.V(8), bw = du.H(58), bh = du.V(16);
    const QScreen* screen = (owner_ != nullptr && owner_->screen() != nullptr) ? owner_->screen() : QApplication::primaryScreen();
    // A screen 1920 pixels wide gives 1060; without a screen a width of 1024 is assumed.
    const int side = (screen != nullptr ? screen->geometry().width() : 1024) / 2 + 100;
    const QRect measured = fontMetrics().boundingRect(QRect(0, 0, side, side), Qt::TextWordWrap, textLabel_->text());
    const int tw = measured.width(), th = measured.height();
    const int iw = iconLabel_ != nullptr ? IconSize : 0, ih = iconLabel_ != nullptr ? IconSize : 0;

    // The text with margins of 2 * u and 2 * v on each side. Both sizes grow below as the icon,
    // check box and buttons are added.
    int cw = 4 * u + tw, ch = 4 * v + th;
    int textX = 2 * u, textY = 2 * v;
    if (iconLabel_ != nullptr) {
        iconLabel_->move(2 * u, 2 * v);
        textX = 2 * u + iw + u;
        // Centres a text lower than the icon beside it: a height of 16 moves the text down by 8.
        if (ih > th)
            textY = 2 * v + (ih - th) / 2;
        cw = 4 * u + iw + u + tw;
        ch = 4 * v + std::max(th, ih);
    }
    textLabel_->setGeometry(textX, textY, tw, th);

    int gap = 2 * v;
    int rowY = ch;
    if (checkBox_ != nullptr) {
        const int cbw = std::max(fontMetrics().horizontalAdvance(checkBox_->text()) + 20, checkBox_->sizeHint().width());
        const int cbh = std::max(fontMetrics().height(), checkBox_->sizeHint().height());
        checkBox_->setGeometry(2 * u, ch, cbw, cbh);
        rowY = ch + cbh + v;
        ch += 2 * v + cbh;
        cw = std::max(cw, 4 * u + cbw);
        // One v is enough here, because ch already lies one v below rowY. With or without a check
        // box, 2 * v remains under the buttons before BottomTrim is taken off.
        gap = v;
    }
    const int n = buttons_->get_Count();
    if (n > 0) {
        // Three buttons of 101 pixels with u = 14 make a row of 331. The box widens if the row
        // needs it, and the row is then centred.
        const int row = n * bw + (n - 1) * u;
        cw = std::max(cw, 4 * u + row);
        int x = (cw - row) / 2;
        for (const auto& info : *buttons_) {
            info->Button->setGeometry(x, rowY, bw, bh);
            x += bw + u;
        }
        ch += bh + gap;
    }
    setFixedSize(cw, ch - BottomTrim);
    // The box is centred over the owner's top-level window, or on the screen's available area when
    // it has no owner.
    const QRect area = owner_ != nullptr ? owner_->window()->geometry()
                                         : (screen != nullptr ? screen->availableGeometry() : QRect(0, 0, cw, ch));
    move(area.center() - QPoint(cw / 2, (ch - BottomTrim) / 2));
}

void CMessageBox::EndBox(int id) {
    // Stored before done, so that the state is ready when the caller gets the result.
    if (checkBox_ != nullptr)
        CheckBoxState = checkBox_->isChecked() ? 1 : 0;
    done(id);
}

void CMessageBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        int id = defaultId_;
        // Enter answers with the focused button even if it is not the default. With the focus
        // elsewhere, such as on the check box, defaultId_ stands.
        for (const auto& info : *buttons_)
            if (info->Button == focusWidget())
                id = info->Id;
        EndBox(id);
        return;
    }
    const bool ctrlBreak = key == Qt::Key_Cancel || (key == Qt::Key_Pause && (event->modifiers() & Qt::ControlModifier));
    if (key == Qt::Key_Escape || ctrlBreak) {
        if (cancelId_ != -1)
            EndBox(cancelId_);
        event->accept(); // consumed either way
        return;
    }
    QDialog::keyPressEvent(event);
}

// The close button and Alt+F4 answer with the cancel button, and do nothing without one.
void CMessageBox::reject() {
    // Ends through EndBox and not QDialog::reject, so the result is the cancel button's id and the
    // check box state is kept.
    if (cancelId_ != -1)
        EndBox(cancelId_);
}

} // namespace UILib
