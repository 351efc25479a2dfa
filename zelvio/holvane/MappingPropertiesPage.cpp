/*
 * Gives the mapping editors their common frame: the icon, name and type controls, helpers for
 * further lines, and one call of Fill at the first show. Filling waits until then because the
 * caller sets the fields after construction.
 */
#include "holvane/MappingPropertiesPage.h"

#include "uilib/ControlName.h"

#include <QLabel>
#include <QLineEdit>

CMappingPropertiesPage::CMappingPropertiesPage(const QIcon& icon, const QString& type) {
    auto* picture = new QLabel(this);
    picture->setObjectName(UILib::ControlName(IconId));
    picture->setPixmap(icon.pixmap(32, 32));
    picture->setGeometry(12, 12, 32, 32);
    name_ = AddReadOnlyText(NameId, QRect(70, 16, 270, 24));
    AddLabel(QStringLiteral("Type:"), QRect(12, 60, 80, 20));
    AddLabel(type, QRect(100, 60, 240, 20))->setObjectName(UILib::ControlName(TypeId));
}

void CMappingPropertiesPage::showEvent(QShowEvent* event) {
    UILib::CPage::showEvent(event);
    if (filled_)
        return;
    // Set before Fill, so that a further show event, even one during it, does not fill the
    // controls again.
    filled_ = true;
    Fill();
}

QLineEdit* CMappingPropertiesPage::AddReadOnlyText(UINT id, const QRect& geometry) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(UILib::ControlName(id));
    edit->setReadOnly(true);
    edit->setGeometry(geometry);
    return edit;
}

QLabel* CMappingPropertiesPage::AddLabel(const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, this);
    // Without this a text such as "<Folder Location>" could be taken for a markup tag and vanish.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setGeometry(geometry);
    return label;
}
