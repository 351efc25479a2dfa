#include "uilib/ScreenFit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace UILib {
namespace {

// The room the window's frame takes on screen: a title bar and borders.
QSize FrameAllowance(const QWidget* window) {
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QSize(16, title + 16);
}

} // namespace

bool CScreenFit::Fit(QWidget* window) {
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr || window->layout() != nullptr)
        return false;
    const QSize full = window->size();
    const QSize room = screen->availableGeometry().size() - FrameAllowance(window);
    if (full.width() <= room.width() && full.height() <= room.height())
        return false;
    auto* content = new QWidget;
    content->setFixedSize(full);
    std::vector<QWidget*> controls;
    for (QObject* child : window->children())
        if (auto* control = qobject_cast<QWidget*>(child); control != nullptr && !control->isWindow())
            controls.push_back(control);
    for (QWidget* control : controls) {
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
    window->setFixedSize(full.boundedTo(room));
    return true;
}

} // namespace UILib
