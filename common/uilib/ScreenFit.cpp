#include "uilib/ScreenFit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtMath>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace UILib {
namespace {

// The room the window's frame takes on screen: a title bar and borders. The window
// manager draws them in the screen's own pixels, whatever the program's display scale.
QSize FrameAllowance(const QWidget* window) {
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const qreal ratio = std::max<qreal>(window->devicePixelRatioF(), 1);
    return QSize(qCeil(16 / ratio), qCeil((title + 16) / ratio));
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

bool CScreenFit::GiveWay(QWidget* window, Qt::Orientation orientation, const std::vector<Band>& bands, int minimum) {
    const QSize room = Room(window);
    const bool across = orientation == Qt::Horizontal;
    const int length = across ? window->width() : window->height();
    const int excess = length - (across ? room.width() : room.height());
    if (room.isEmpty() || excess <= 0 || bands.empty())
        return false;
    // The cut is shared out evenly; no band gets shorter than the minimum.
    std::vector<int> cuts;
    int total = 0;
    const int share = (excess + static_cast<int>(bands.size()) - 1) / static_cast<int>(bands.size());
    for (const Band& band : bands) {
        cuts.push_back(std::clamp(band.to - band.from - minimum, 0, share));
        total += cuts.back();
    }
    if (total == 0)
        return false;
    for (QWidget* control : Controls(window)) {
        QRect place = control->geometry();
        const int from = across ? place.left() : place.top();
        const int to = from + (across ? place.width() : place.height());
        int shift = 0, shrink = 0;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const Band& band = bands[i];
            if (band.to <= from)
                shift += cuts[i]; // the band lies before the control
            else if (from <= band.from && to >= band.to)
                shrink += cuts[i]; // the control spans the band
            else if (from > band.from && to <= band.to && from + to > band.from + band.to)
                shift += cuts[i]; // in the band's far half: it keeps to the band's end
        }
        place.translate(across ? -shift : 0, across ? 0 : -shift);
        place.setSize(place.size() - (across ? QSize(shrink, 0) : QSize(0, shrink)));
        control->setGeometry(place);
    }
    window->setFixedSize(window->size() - (across ? QSize(total, 0) : QSize(0, total)));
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

void CScreenFit::ShowFromTop(QWidget* control) {
    for (QWidget* widget = control; widget != nullptr && !widget->isWindow(); widget = widget->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->minimum());
            scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->minimum());
            return;
        }
    }
}

} // namespace UILib
