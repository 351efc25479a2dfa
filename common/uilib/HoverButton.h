#pragma once
#include <QPushButton>

namespace UILib {

// A push button that knows whether the mouse is over it and repaints when that
// changes; the base of the flat and big buttons. It keeps the cursor as it is.
class CHoverButton : public QPushButton {
public:
    explicit CHoverButton(QWidget* parent = nullptr);

    bool IsHovered() const { return hover_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void SetHover(bool hover);

    bool hover_ = false;
};

} // namespace UILib
