#pragma once
#include <QFont>

namespace UILib {

// Dialog units of a font: horizontally a quarter of its average character width,
// vertically an eighth of its height, mapped to pixels as through a 1000 x 1000
// rectangle (so n units are trunc(n x pixels per 1000 / 1000)).
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int H(int units) const;
    int V(int units) const;
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

private:
    int baseX_;
    int baseY_;
    int per1000X_;
    int per1000Y_;
};

} // namespace UILib
