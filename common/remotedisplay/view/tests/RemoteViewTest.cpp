#include "view/RemoteView.h"
#include "ExpectThrow.h"
#include "FakeRemoteClient.h"

#include "remotedisplay/BitmapConverter.h"
#include "remotedisplay/CursorIdentifier.h"
#include "view/VirtualKeyTable.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace RemoteDisplay;
using namespace RemoteViewTest;

namespace {

// A 16-bit pixel of the test pattern of one monitor.
WORD Pattern(unsigned x, unsigned y, unsigned seed) { return static_cast<WORD>(x * 37 + y * 1013 + seed * 7919); }

Base::SmartPtr<CMonitorState> Monitor(DWORD id, RECT rect, unsigned seed) {
    const unsigned w = static_cast<unsigned>(rect.right - rect.left), h = static_cast<unsigned>(rect.bottom - rect.top);
    Base::SmartPtr<Base::ByteArray> pixels(new Base::ByteArray(static_cast<int>(CBitmapImage::GetBufferSize(w, h, 16))));
    const unsigned stride = static_cast<unsigned>(CBitmapImage::GetStride(w, 16));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const WORD p = Pattern(x, y, seed);
            pixels->get_Data()[y * stride + 2 * x] = static_cast<BYTE>(p & 0xFF);
            pixels->get_Data()[y * stride + 2 * x + 1] = static_cast<BYTE>(p >> 8);
        }
    return new CMonitorState(id, MONITOR_ROTATION::Identity, rect, new CBitmapImage(w, h, 16, pixels));
}

Base::SmartPtr<CDisplayState> State(std::initializer_list<RECT> rects, LONG cursorX = 0, LONG cursorY = 0) {
    Base::SmartPtr<MonitorStateList> monitors(new MonitorStateList());
    unsigned seed = 1;
    for (const RECT& r : rects)
        monitors->Add(Monitor(seed, r, seed)), ++seed;
    return new CDisplayState(monitors, new CCursorState(cursorX, cursorY, CCursorIdentifier::kArrow));
}

// A view of the fake client's state with a client area of exactly width x height.
struct ViewFixture {
    ViewFixture(Base::SmartPtr<CDisplayState> state, int width, int height, int mode = 1) : client(new FakeRemoteClient) {
        client->state = state;
        view = new CRemoteView(client, CCursorPictureCache::Bundled());
        view->setFrameShape(QFrame::NoFrame);
        view->scalingMode = mode;
        view->resize(width, height);
        view->show();
        view->UpdateFromClient();
    }
    ~ViewFixture() { delete view; }
    QWidget* Viewport() const { return view->viewport(); }

    Base::SmartPtr<FakeRemoteClient> client;
    CRemoteView* view;
};

std::string Describe(const BorderSize& b) {
    return std::to_string(b.left) + "," + std::to_string(b.right) + "," + std::to_string(b.top) + "," +
           std::to_string(b.bottom) + " " + std::to_string(b.width) + "x" + std::to_string(b.height);
}

} // namespace

TEST(RemoteView, PlacesTheDesktopAndMapsClicksOntoIt) {
    ViewFixture f(State({RECT{0, 0, 640, 480}}), 1000, 800);
    EXPECT_EQ(Describe(f.view->GetBorderSize()), "0,0,25,25 1000x750");
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 25));
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 10)); // the top margin
    QTest::mouseClick(f.Viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(500, 400));
    QTest::mouseClick(f.Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(999, 774));
    EXPECT_EQ(f.client->sent, (std::vector<std::string>{"mouse 2 320,0 0", "mouse 4 320,0 0", "mouse 8 639,479 0",
                                                         "mouse 16 639,479 0"}));
    f.client->sent.clear();
    f.view->paused = true;
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 400));
    EXPECT_TRUE(f.client->sent.empty());
}

// Moves within 25 ms of the last one sent are dropped; a click right after them still
// carries its own place, and the end of a drag the place where the button came up.
TEST(RemoteView, AClickAfterDroppedMovesCarriesItsOwnPlace) {
    ViewFixture f(State({RECT{0, 0, 640, 480}}), 640, 480);
    QTest::mouseMove(f.Viewport(), QPoint(10, 10));
    QTest::qWait(30);
    QTest::mouseMove(f.Viewport(), QPoint(20, 20)); // sent: the interval has passed
    QTest::mouseMove(f.Viewport(), QPoint(400, 300)); // dropped (unless the machine stalls)
    QTest::mousePress(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 400));
    QTest::mouseMove(f.Viewport(), QPoint(550, 420));
    QTest::mouseRelease(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(600, 450));
    std::vector<std::string> buttons;
    for (const std::string& event : f.client->sent)
        if (event.rfind("mouse 1 ", 0) != 0) buttons.push_back(event);
    EXPECT_EQ(buttons, (std::vector<std::string>{"mouse 2 500,400 0", "mouse 4 600,450 0"}));
}

TEST(RemoteView, NoMonitorsMeansNoState) {
    Base::SmartPtr<CDisplayState> empty(new CDisplayState(new MonitorStateList(), new CCursorState(5, 5, 32512)));
    ViewFixture f(empty, 400, 300);
    EXPECT_TRUE(f.view->GetCurrentState().IsNull());
    EXPECT_EQ(Describe(f.view->GetBorderSize()), "0,0,0,0 0x0");
    // Painted: the background and the notice, nothing from the state.
    const QImage shot = f.Viewport()->grab().toImage();
    EXPECT_EQ(shot.pixel(5, 5), CRemoteView::BackgroundTile().pixel(5, 5));
    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([] { CRemoteView view(nullptr); }));
}

TEST(RemoteView, ScrollsInModeZeroWithinTheDesktop) {
    ViewFixture f(State({RECT{0, 0, 1600, 1200}}), 400, 300, 0);
    QScrollBar* bar = f.view->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int page = f.view->ClientPixels().width();
    EXPECT_EQ(bar->maximum(), 1600 - page);
    bar->setValue(bar->maximum() + 500);
    EXPECT_EQ(f.view->GetScroller().X(), 1600 - page);
    // A click in the scrolled window lands on the scrolled-to part of the desktop.
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(f.client->sent.front(), "mouse 2 " + std::to_string(1600 - page + 10) + ",10 0");
    // A wider window keeps the position within total - page.
    f.view->resize(900, 300);
    const int newPage = f.view->ClientPixels().width();
    EXPECT_LE(f.view->GetScroller().X(), 1600 - newPage);
    EXPECT_EQ(f.view->horizontalScrollBar()->maximum(), 1600 - newPage);
}

TEST(RemoteView, KeysGoThroughTheTableAndTheFilter) {
    ViewFixture f(State({RECT{0, 0, 64, 48}}), 64, 48);
    QTest::keyClick(f.view, Qt::Key_Tab);
    QTest::keyClick(f.view, Qt::Key_Escape);
    QTest::keyClick(f.view, Qt::Key_Tab, Qt::AltModifier);
    QTest::keyClick(f.view, Qt::Key_Escape, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_Meta);
    QTest::keyClick(f.view, Qt::Key_Exclam, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(f.client->sent,
              (std::vector<std::string>{"down 9", "up 9", "down 27", "up 27", "down 18", "up 18", "down 17", "up 17",
                                        "down 16", "down 49", "up 49", "up 16", "down 107", "up 107"}));
    EXPECT_EQ(CVirtualKeyTable::FromQtKey(Qt::Key_Colon, false), 0xBA);
    EXPECT_EQ(CVirtualKeyTable::FromQtKey(Qt::Key_5, true), 0x65);
    EXPECT_EQ(CVirtualKeyTable::FromQtKey(Qt::Key_F12, false), 0x7B);
    EXPECT_EQ(CVirtualKeyTable::FromQtKey(Qt::Key_unknown, false), 0);

    // Keys still down when the view loses the keyboard are released on the peer.
    f.client->sent.clear();
    QTest::keyPress(f.view, Qt::Key_A, Qt::ControlModifier); // Ctrl goes down first
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(f.view, &focusOut);
    EXPECT_EQ(f.client->sent, (std::vector<std::string>{"down 17", "down 65", "up 17", "up 65"}));
}

TEST(RemoteView, TwoRedrawRequestsBeforeTheUiRunsGiveOneRedraw) {
    ViewFixture f(State({RECT{0, 0, 64, 48}}), 64, 48);
    ASSERT_FALSE(f.client->callback_.IsNull());
    const int reads = f.client->stateReads;
    f.client->callback_->OnDisplayUpdate();
    f.client->callback_->OnDisplayUpdate();
    EXPECT_EQ(f.view->PendingUpdates(), 1);
    QApplication::processEvents();
    EXPECT_EQ(f.client->stateReads, reads + 1);
    EXPECT_EQ(f.view->PendingUpdates(), 0);
}

TEST(RemoteView, ClipboardTextCrossesOnceAndIsNotEchoed) {
    ViewFixture f(State({RECT{0, 0, 64, 48}}), 64, 48);
    QApplication::processEvents(); // the text held at the start
    f.client->clipboards.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("local text"));
    QApplication::processEvents();
    ASSERT_EQ(f.client->clipboards.size(), 1u);
    EXPECT_EQ(f.client->clipboards[0]->get_Text(), Base::String(u"local text"));

    // The peer's text arrives with the state: written here, not sent back.
    f.client->state->set_ClipboardState(new CClipboardState(u"peer text"));
    f.view->UpdateFromClient();
    f.view->UpdateFromClient();
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("peer text"));
    EXPECT_EQ(f.client->clipboards.size(), 1u);

    // Text over the limit stays here: 2 x 2,621,437 + 6 bytes is the most.
    QGuiApplication::clipboard()->setText(QString(2621437, QLatin1Char('x')));
    QApplication::processEvents();
    QGuiApplication::clipboard()->setText(QString(2621438, QLatin1Char('y')));
    QApplication::processEvents();
    ASSERT_EQ(f.client->clipboards.size(), 2u);
    EXPECT_EQ(f.client->clipboards[1]->get_Text().get_Length(), 2621437);
}

// Two monitors of different heights side by side, shown one to one: every pixel of
// the picture is the peer's pixel at 32 bits, the corner no monitor covers is the
// background, and the peer's pointer is drawn with its hot spot on its position.
TEST(RemoteView, RendersATwoMonitorStatePixelForPixel) {
    for (int mode : {1, 0}) {
        const int margin = mode == 0 ? 30 : 0;
        ViewFixture f(State({RECT{0, 0, 320, 240}, RECT{320, 0, 640, 120}}, 100, 60), 640 + 2 * margin,
                      240 + 2 * margin, mode);
        ASSERT_EQ(f.view->ClientPixels(), QSize(640 + 2 * margin, 240 + 2 * margin));
        f.view->SetDrawRemoteCursor(true);
        const QImage shot = f.Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage tile = CRemoteView::BackgroundTile();
        int wrong = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const int dx = x - margin, dy = y - margin;
                if (dx >= 100 && dx < 120 && dy >= 60 && dy < 80)
                    continue; // the pointer
                QRgb expected = tile.pixel(x % tile.width(), y % tile.height());
                if (dx >= 0 && dy >= 0 && dx < 320 && dy < 240)
                    expected = CBitmapConverter::ToRgb32(16, Pattern(dx, dy, 1));
                else if (dx >= 320 && dy >= 0 && dx < 640 && dy < 120)
                    expected = CBitmapConverter::ToRgb32(16, Pattern(dx - 320, dy, 2));
                if ((shot.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF) && ++wrong <= 5)
                    ADD_FAILURE() << "mode " << mode << " pixel " << x << "," << y << std::hex << " is "
                                  << shot.pixel(x, y) << ", expected " << expected;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(f.view->IsRemoteCursorDrawn());
        EXPECT_EQ(shot.pixel(margin + 100, margin + 60) & 0xFFFFFF, 0xFFFFFFu); // the arrow's tip, outlined white
        EXPECT_EQ(shot.pixel(margin + 102, margin + 66) & 0xFFFFFF, 0u);        // its black inside
    }
}

// The overlays over a known state, and the notice without one; their pictures are
// saved in the build tree to be looked at.
TEST(RemoteView, DrawsThePausedAndStatisticsOverlaysAndTheUnavailableNotice) {
    ViewFixture f(State({RECT{0, 0, 320, 240}}), 320, 240);
    const QImage plain = f.Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    f.view->paused = true;
    f.view->showStatistics = true;
    const QImage overlays = f.Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The paused veil darkens the whole picture; the statistics box sits top left.
    const QRgb before = plain.pixel(300, 200), after = overlays.pixel(300, 200);
    EXPECT_LT(qRed(after) + qGreen(after) + qBlue(after), qRed(before) + qGreen(before) + qBlue(before) + 1);
    EXPECT_NE(overlays.pixel(230, 100), plain.pixel(230, 100));
    EXPECT_TRUE(f.view->paused);
    // Input stays here while paused.
    QTest::keyClick(f.view, Qt::Key_A);
    EXPECT_TRUE(f.client->sent.empty());
    overlays.save(QStringLiteral(QUOLVEX_BINARY_DIR "/remote-view-overlays.png"));

    f.client->state = nullptr;
    f.view->UpdateFromClient();
    const QImage unavailable = f.Viewport()->grab().toImage();
    unavailable.save(QStringLiteral(QUOLVEX_BINARY_DIR "/remote-view-unavailable.png"));
    int light = 0; // the notice's white letters over the dark background
    for (int y = 50; y < 130; ++y)
        for (int x = 50; x < 320; ++x)
            light += qGray(unavailable.pixel(x, y)) > 200;
    EXPECT_GT(light, 100);
}

// While the local mouse works over the picture the local cursor stands for the peer's
// pointer; once it rests for a second the peer's pointer is drawn into the picture,
// since someone over there may be moving it.
TEST(RemoteView, ThePeersPointerIsDrawnOnceTheLocalMouseRests) {
    ViewFixture f(State({RECT{0, 0, 64, 48}}, 10, 10), 64, 48);
    QApplication::setActiveWindow(f.view);
    QCursor::setPos(f.Viewport()->mapToGlobal(QPoint(32, 24)));
    if (QApplication::widgetAt(QCursor::pos()) != f.Viewport())
        GTEST_SKIP() << "this platform does not place the pointer";
    QTest::qWait(200); // the pointer's arrival, which counts as a local mouse event
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(32, 24));
    f.view->UpdateFromClient();
    EXPECT_FALSE(f.view->GetDrawRemoteCursor());
    QTest::qWait(1100);
    f.view->UpdateFromClient();
    EXPECT_TRUE(f.view->GetDrawRemoteCursor());
    EXPECT_TRUE(f.view->IsRemoteCursorDrawn());
}
