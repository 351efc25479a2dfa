/*
 * Builds a fixed-size about box: the constructor places an icon, two lines of text and an OK
 * button at fixed pixel positions, naming the labels from their numeric ids.
 */
#include "holvane/AboutDlg.h"

#include "holvane/DialogButtons.h"
#include "uilib/ControlName.h"

#include <QLabel>

namespace {

QLabel* AddLabel(QWidget* parent, UINT id, const QString& text, const QRect& at) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(UILib::ControlName(id));
    label->setGeometry(at);
    return label;
}

} // namespace

CAboutDlg::CAboutDlg(const QIcon& icon) : CStyledDialog(TemplateId) {
    setWindowTitle(QStringLiteral("About Quolvex"));
    setWindowIcon(icon);
    setFixedSize(420, 120);
    AddLabel(this, IconId, QString(), QRect(16, 16, 32, 32))->setPixmap(icon.pixmap(32, 32));
    AddLabel(this, VersionId, QStringLiteral("Quolvex Version 3.0"), QRect(64, 16, 340, 20));
    AddLabel(this, TextId, QStringLiteral("Synchronizes and moves files between two computers."), QRect(64, 40, 340, 20));
    // The button is 85 by 28, so from (320, 80) it ends at (405, 108), inside the 420 by 120
    // window.
    AddOkButton(this, QPoint(320, 80));
}
