#pragma once
#include "base/SmartPtr.h"
#include "uilib/FlatButtonStyle.h"
#include "uilib/HoverButton.h"

namespace UILib {

// A flat push button with rounded corners: the style's fill for its state
// (pressed before hovered before normal), its border and its text centred on one
// line in the button's own font. Paints nothing without a style.
class CFlatButton : public CHoverButton {
public:
    explicit CFlatButton(QWidget* parent = nullptr);

    // 1; a null style throws ArgumentNullException "Argument style is NULL".
    int SetButtonStyle(Base::SmartPtr<CFlatButtonStyle> style);
    Base::SmartPtr<CFlatButtonStyle> GetButtonStyle() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Base::SmartPtr<CFlatButtonStyle> style_;
};

} // namespace UILib
