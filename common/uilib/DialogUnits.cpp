/*
 * Measures a font once in the constructor, then converts dialog units to pixels with integer
 * arithmetic.
 */
#include "uilib/DialogUnits.h"

#include "uilib/MulDiv.h"

#include <QFontMetrics>

namespace UILib {

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded: 364 pixels give (14 + 1) / 2 = 7.
    baseX_ = (letters / 26 + 1) / 2;
    baseY_ = metrics.height();
    per1000X_ = MulDiv(1000, baseX_, 4);
    per1000Y_ = MulDiv(1000, baseY_, 8);
}

// With baseX_ 7, per1000X_ is 1750 and 8 units are 14 pixels. The product is widened so that it
// cannot overflow.
int CDialogUnits::H(int units) const { return static_cast<int>(static_cast<long long>(units) * per1000X_ / 1000); }

int CDialogUnits::V(int units) const { return static_cast<int>(static_cast<long long>(units) * per1000Y_ / 1000); }

} // namespace UILib
