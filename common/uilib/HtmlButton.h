#pragma once
#include "uilib/HtmlButtonStyle.h"

#include <QAbstractButton>

namespace UILib {

// A link-like text button: its text painted with the style's Normal font style, or
// with Pressing while held down; the hand cursor over it. Paints nothing without a
// style. The text is plain (never markup).
class CHtmlButton : public QAbstractButton {
public:
    explicit CHtmlButton(QWidget* parent = nullptr);

    // 1; a null style throws ArgumentNullException "Argument pStyle is NULL". The
    // style is not owned.
    int SetButtonStyle(CHtmlButtonStyle* pStyle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CHtmlButtonStyle* style_ = nullptr;
};

} // namespace UILib
