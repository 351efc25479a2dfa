/*
 * Creates the flat OK and Cancel buttons and connects them to the dialog's accept and reject.
 * AddOkCancelButtons builds on AddOkButton, and both record the control ids in the dialog's
 * Children; the conflict dialog finds its buttons by the same ids.
 */
#include "holvane/DialogButtons.h"

#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"

namespace {

UILib::CFlatButton* AddButton(UILib::CStyledDialog* dialog, UINT id, const QString& text, QPoint at) {
    auto* button = new UILib::CFlatButton(dialog);
    button->setObjectName(UILib::ControlName(id));
    button->setText(text);
    button->setGeometry(at.x(), at.y(), 85, 28);
    return button;
}

} // namespace

void AddOkButton(UILib::CStyledDialog* dialog, QPoint ok) {
    // accept is virtual: each dialog's own checks run.
    QObject::connect(AddButton(dialog, 1, QStringLiteral("OK"), ok), &QAbstractButton::clicked, dialog,
                     &QDialog::accept);
    dialog->Children.FlatButton1Id = 1;
}

void AddOkCancelButtons(UILib::CStyledDialog* dialog, QPoint ok) {
    AddOkButton(dialog, ok);
    // The offset is the button width of 85 plus a gap of 10: OK at x 20 puts Cancel at x 115.
    QObject::connect(AddButton(dialog, 2, QStringLiteral("Cancel"), ok + QPoint(95, 0)), &QAbstractButton::clicked,
                     dialog, &QDialog::reject);
    dialog->Children.FlatButton2Id = 2;
}
