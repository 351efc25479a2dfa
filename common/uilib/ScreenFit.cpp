#include "uilib/ScreenFit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace UILib {
namespace {

// The room the window's frame takes on screen: a title bar and borders.
QSize FrameAllowance(const QWidget* window) {
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QSize(16, title + 16);
}

// The room for the window's client area on the screen it opens on; empty when it has
// no screen or is laid out by Qt.
QSize Room(const QWidget* window) {
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr || window->layout() != nullptr)
        return QSize();
    return screen->availableGeometry().size() - FrameAllowance(window);
}

// The window's own controls (not those of windows it owns).
std::vector<QWidget*> Controls(QWidget* window) {
    std::vector<QWidget*> controls;
    for (QObject* child : window->children())
        if (auto* control = qobject_cast<QWidget*>(child); control != nullptr && !control->isWindow())
            controls.push_back(control);
    return controls;
}

} // namespace

bool CScreenFit::GiveWay(QWidget* window, int top, int bottom, int minimum) {
    const QSize room = Room(window);
    const int excess = window->height() - room.height();
    if (room.isEmpty() || excess <= 0)
        return false;
    const int cut = std::min(excess, bottom - top - minimum);
    if (cut <= 0)
        return false;
    for (QWidget* control : Controls(window)) {
        const QRect place = control->geometry();
        if (place.top() >= bottom)
            control->move(place.x(), place.y() - cut);
        else if (place.top() <= top && place.bottom() + 1 >= bottom)
            control->setGeometry(place.adjusted(0, 0, 0, -cut));
    }
    window->setFixedSize(window->width(), window->height() - cut);
    return true;
}

bool CScreenFit::Fit(QWidget* window) {
    const QSize room = Room(window);
    const QSize full = window->size();
    if (room.isEmpty() || (full.width() <= room.width() && full.height() <= room.height()))
        return false;
    auto* content = new QWidget;
    content->setFixedSize(full);
    for (QWidget* control : Controls(window)) {
        const bool shown = !control->isHidden();
        const QRect place = control->geometry();
        control->setParent(content);
        control->setGeometry(place);
        control->setVisible(shown);
    }
    auto* scroll = new QScrollArea(window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    // The window's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The scroll bar one way takes room the other way.
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QSize size = full;
    if (full.height() > room.height())
        size.rwidth() += bar;
    if (full.width() > room.width())
        size.rheight() += bar;
    window->setFixedSize(size.boundedTo(room));
    return true;
}

} // namespace UILib
