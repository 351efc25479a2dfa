#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "uilib/HoverButton.h"
#include "uilib/SvgButtonExStyle.h"

namespace UILib {

// A big button: a rounded rectangle with a vertical gradient for its state, its text
// as the caption, a sub-caption and a third text, each in its text style's
// rectangle, and the style's SVG icon. Paints nothing without a style.
class CSvgButtonEx : public CHoverButton {
public:
    explicit CSvgButtonEx(QWidget* parent = nullptr);

    // TRUE; FALSE (nothing changes) for a null style.
    BOOL SetButtonStyle(Base::SmartPtr<CSvgButtonExStyle> style);

    Base::String SubCaption;
    Base::String ThirdText;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Base::SmartPtr<CSvgButtonExStyle> style_;
};

} // namespace UILib
