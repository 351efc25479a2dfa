/*
 * Keeps one hover flag from the enter, leave and move events and repaints only when it changes.
 * Each handler then passes its event on to QPushButton.
 */
#include "uilib/HoverButton.h"

#include <QMouseEvent>

namespace UILib {

CHoverButton::CHoverButton(QWidget* parent) : QPushButton(parent) {
    // Without tracking, move events arrive only while a mouse button is held.
    setMouseTracking(true);
    // Inside a dialog Qt would otherwise make the button the default one whenever it gets the
    // focus.
    setAutoDefault(false);
}

void CHoverButton::SetHover(bool hover) {
    if (hover_ == hover)
        return;
    hover_ = hover;
    update();
}

void CHoverButton::enterEvent(QEnterEvent* event) {
    SetHover(true);
    QPushButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event) {
    SetHover(false);
    QPushButton::leaveEvent(event);
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
    // While a mouse button is held, moves outside the widget arrive here too and must not set the
    // flag.
    if (rect().contains(event->position().toPoint()))
        SetHover(true);
    QPushButton::mouseMoveEvent(event);
}

} // namespace UILib
