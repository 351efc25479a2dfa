/*
 * Puts an OK and a Cancel button on a styled dialog, wires them to its accept and reject, and
 * records their ids in Children.
 */
#include "app/DialogButtons.h"

#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"

void AddOkCancelButtons(UILib::CStyledDialog* dialog, QPoint ok) {
    const auto add = [dialog](UINT id, const QString& text, QPoint at) {
        auto* button = new UILib::CFlatButton(dialog);
        button->setObjectName(UILib::ControlName(id));
        button->setText(text);
        button->setGeometry(at.x(), at.y(), 85, 28);
        return button;
    };
    // accept and reject are virtual: each dialog's own checks run.
    QObject::connect(add(1, QStringLiteral("OK"), ok), &QAbstractButton::clicked, dialog, &QDialog::accept);
    // The offset of 95 leaves a gap of 10 after the 85-wide OK button: with OK at x 200, Cancel
    // starts at 295.
    QObject::connect(add(2, QStringLiteral("Cancel"), ok + QPoint(95, 0)), &QAbstractButton::clicked, dialog,
                     &QDialog::reject);
    dialog->Children.FlatButton1Id = 1;
    dialog->Children.FlatButton2Id = 2;
}
