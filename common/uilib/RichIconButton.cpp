/*
 * Setting an icon only records which one is wanted and drops the loaded one; painting loads it
 * when needed.
 */
#include "uilib/RichIconButton.h"

#include "uilib/DeviceImage.h"
#include "uilib/SystemIcon.h"

namespace UILib {

CRichIconButton::CRichIconButton(QWidget* parent) : QAbstractButton(parent) {}

void CRichIconButton::SetSystemIcon(int id) {
    // Must come before the id is stored, because SetThemeIcon resets systemId_ to 0.
    SetThemeIcon(CSystemIcon::ThemeName(id));
    systemId_ = id;
}

void CRichIconButton::SetThemeIcon(const QString& name) {
    systemId_ = 0;
    name_ = name;
    icon_ = QIcon();
    update();
}

void CRichIconButton::paintEvent(QPaintEvent*) {
    // A failed load leaves icon_ null, so the next paint tries again.
    if (icon_.isNull() && systemId_ != 0)
        icon_ = CSystemIcon::Load(systemId_);
    else if (icon_.isNull() && !name_.isEmpty())
        icon_ = QIcon::fromTheme(name_);
    if (icon_.isNull())
        return;
    CDeviceImage canvas(this, Qt::transparent);
    canvas.Painter().drawPixmap(canvas.Rect(), icon_.pixmap(size(), canvas.Ratio()));
    canvas.Blit(this);
}

} // namespace UILib
