/*
 * Replaces a dialog's font family and size, keeping its other font attributes.
 */
#include "uilib/StyledOccManager.h"

#include "uilib/ApplicationResources.h"
#include "uilib/QtText.h"

#include <QWidget>

namespace UILib {

void CStyledOccManager::PreCreateDialog(QWidget* dialog) {
    const Base::String& face = CApplicationResources::Instance().FaceName;
    if (dialog == nullptr || face.IsNullOrEmpty())
        return;
    QFont font = dialog->font();
    font.setFamily(ToQString(face));
    font.setStyleHint(QFont::SansSerif);
    // Qt needs a positive pixel size, hence the negated height, computed for 96 DPI.
    font.setPixelSize(-CFontStyle::FontHeight(8, 96));
    dialog->setFont(font);
}

} // namespace UILib
