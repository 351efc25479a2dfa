/*
 * Shows one page at a time under a row of tabs and lets the current page refuse to be left. The
 * tab bar asks before it passes a left click or a navigation key on to Qt; OnSelChanging puts the
 * question to the page and, on consent, notes the tab being left in selected_. When Qt then
 * changes the index, currentChanged leads to OnSelChange, which swaps the page noted there for the
 * new one. Pages are found through pointers stored as tab data.
 */
#include "uilib/SmartTabCtrl.h"

#include "base/Exception.h"
#include "uilib/ApplicationResources.h"
#include "uilib/QtText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QWheelEvent>

#include <functional>

namespace UILib {
namespace {

constexpr int MaxCaption = 511;

// Asks before every change of tab that the user makes, and draws the tabs.
class VetoTabBar : public QTabBar {
public:
    VetoTabBar(QWidget* parent, std::function<bool()> mayChange) : QTabBar(parent), mayChange_(std::move(mayChange)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const int target = tabAt(event->position().toPoint());
        // Asking before the base class sees the press means a refusal leaves the current tab as it
        // was, with nothing to undo. A press on the current tab or beside the tabs asks nothing.
        if (event->button() == Qt::LeftButton && target >= 0 && target != currentIndex() && !mayChange_()) {
            event->accept();
            return;
        }
        QTabBar::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // These keys ask even at the end of the row, such as Left on the first tab, so
        // OnKillActive can run without a tab change following.
        const bool moves = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                           key == Qt::Key_Home || key == Qt::Key_End;
        if (moves && count() > 1 && !mayChange_()) {
            event->accept();
            return;
        }
        QTabBar::keyPressEvent(event);
    }
    // QTabBar would change tabs on the wheel without asking the page; an ignored event goes on to
    // the parent.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        const QColor back = ToQColor(CApplicationResources::Instance().BackgroundColour);
        for (int i = 0; i < count(); ++i) {
            QStyleOptionTab option;
            initStyleOption(&option, i);
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
            const QRect label = option.rect.adjusted(2, 2, -2, -1);
            painter.fillRect(label, back);
            painter.setPen(Qt::black);
            painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, tabText(i));
        }
    }

private:
    std::function<bool()> mayChange_;
};

} // namespace

CSmartTabCtrl::CSmartTabCtrl(QWidget* parent)
    : QWidget(parent), tabs_(new VetoTabBar(this, [this] { return OnSelChanging(); })) {
    tabs_->setDrawBase(true);
    tabs_->setExpanding(false);
    CApplicationResources::Instance().ApplyBackground(this);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { OnSelChange(index); });
}

// Appends the page, makes it a child of this control and shows it only when it is the first. The
// result is 1 for any page added, not its index.
int CSmartTabCtrl::AddPage(CPage* pPage, const char16_t* caption) {
    if (pPage == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument pPage is NULL");
    if (caption == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Caption is NULL");
    const int index = tabs_->count();
    {
        const QSignalBlocker quiet(tabs_); // adding the first tab selects it: no change to veto or replay
        tabs_->insertTab(index, ToQString(caption).left(MaxCaption));
    }
    // Stored as void* because GetPage reads that same type back; a QVariant holding another
    // pointer type would not yield the page there.
    tabs_->setTabData(index, QVariant::fromValue(static_cast<void*>(pPage)));
    tabs_->resize(tabs_->sizeHint().width(), tabs_->sizeHint().height());
    pPage->setParent(this);
    const QRect t = tabs_->tabRect(0);
    const int tabBottom = t.y() + t.height();
    // Worked out from the present size, and resizeEvent adjusts only the tab bar, so size the
    // control before adding pages. At 300 by 200 with a first tab at 0,0 and 20 high, the page
    // starts at y 22 and is 295 by 173, leaving 5 pixels at the right and bottom.
    pPage->setGeometry(t.left(), tabBottom + 2, width() - t.left() - 5, height() - tabBottom - 7);
    pPage->setVisible(index == 0);
    return 1;
}

int CSmartTabCtrl::GetCurSel() const { return tabs_->currentIndex(); }

CPage* CSmartTabCtrl::GetPage(int index) const {
    if (index < 0 || index >= tabs_->count())
        return nullptr;
    return static_cast<CPage*>(tabs_->tabData(index).value<void*>());
}

bool CSmartTabCtrl::OnSelChanging() {
    CPage* page = GetPage(tabs_->currentIndex());
    // With no tabs the index is -1 and GetPage gives null, which counts as consent.
    if (page != nullptr && !page->OnKillActive())
        return false;
    selected_ = tabs_->currentIndex();
    return true;
}

void CSmartTabCtrl::OnSelChange(int index) {
    CPage* old = GetPage(selected_);
    CPage* now = GetPage(index);
    if (old == nullptr || now == nullptr)
        return;
    old->hide();
    now->show();
    now->setFocus(Qt::TabFocusReason);
    selected_ = index;
}

void CSmartTabCtrl::resizeEvent(QResizeEvent* event) {
    tabs_->resize(width(), tabs_->sizeHint().height());
    QWidget::resizeEvent(event);
}

} // namespace UILib
