// The panel's window: where it opens, its fixed width, and its close callback.
#include "shell/PanelWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

// One placement to check: the tray icon's rectangle (empty when the tray gives none), the pointer
// used in its place, the screen's free area (empty when there is no screen), the panel's size and
// the top-left corner expected. In the first case the icon's centre is 1000 + 12 = 1012, so the
// 440-wide panel starts at 1012 − 220 = 792, with its top at the icon's bottom, 30.
struct PlacementCase {
    const char* name;
    QRect icon;
    QPoint pointer;
    QRect available;
    QSize size;
    QPoint expected;
};

// A 1920 × 1080 screen; a top bar of 30 leaves (0, 30, 1920, 1050), a
// bottom bar of 40 leaves (0, 0, 1920, 1040).
// clang-format off
const PlacementCase placementCases[] = {
    {"under a top bar's icon, centred", QRect(1000, 0, 24, 30), {}, QRect(0, 30, 1920, 1050), QSize(440, 500),
     QPoint(792, 30)},
    {"odd icon width, centred", QRect(1001, 3, 25, 24), {}, QRect(0, 30, 1920, 1050), QSize(440, 500),
     QPoint(794, 30)},
    {"an icon inside the area: just under it", QRect(1000, 100, 24, 24), {}, QRect(0, 30, 1920, 1050),
     QSize(440, 500), QPoint(792, 124)},
    {"icon at the right edge: kept inside", QRect(1890, 0, 24, 30), {}, QRect(0, 30, 1920, 1050), QSize(440, 500),
     QPoint(1480, 30)},
    {"icon at the left edge: kept inside", QRect(2, 0, 24, 30), {}, QRect(0, 30, 1920, 1050), QSize(440, 500),
     QPoint(0, 30)},
    {"bottom bar: above the icon", QRect(1000, 1040, 24, 40), {}, QRect(0, 0, 1920, 1040), QSize(440, 500),
     QPoint(792, 540)},
    {"bottom bar, icon lower than the area's edge: kept inside", QRect(1000, 1050, 24, 24), {},
     QRect(0, 0, 1920, 1040), QSize(440, 500), QPoint(792, 540)},
    {"bottom bar, panel taller than the area: its top-left corner stays", QRect(1000, 1044, 24, 30), {},
     QRect(0, 0, 1920, 1040), QSize(440, 1200), QPoint(792, 0)},
    {"second screen to the right", QRect(3150, 0, 24, 24), {}, QRect(1920, 24, 1280, 1000), QSize(440, 500),
     QPoint(2760, 24)},
    {"no tray geometry: at the pointer", QRect(), QPoint(300, 200), QRect(0, 30, 1920, 1050), QSize(440, 500),
     QPoint(80, 200)},
    {"an empty rectangle is no tray geometry", QRect(50, 50, 0, 0), QPoint(300, 200), QRect(0, 30, 1920, 1050),
     QSize(440, 500), QPoint(80, 200)},
    {"pointer in the lower right corner: above it, kept inside", QRect(), QPoint(1900, 1070),
     QRect(0, 30, 1920, 1050), QSize(440, 500), QPoint(1480, 570)},
    {"pointer at the very top: clamped into the area", QRect(), QPoint(500, 0), QRect(0, 30, 1920, 1050),
     QSize(440, 500), QPoint(280, 30)},
    {"no screen: not clamped", QRect(-100, 0, 24, 24), {}, QRect(), QSize(440, 500), QPoint(-308, 24)},
};
// clang-format on

TEST(PanelPlacement, PutsThePanelByTheTrayIconInsideTheScreen) {
    // Clamping keeps the panel in the area. At the right edge, 1890 + 12 − 220 = 1682 would end at
    // 2122, so the panel moves to 1920 − 440 = 1480. With a bottom bar the panel ends at the
    // icon's top, 1040 − 500 = 540. A pointer at y 0 gives 0, which is clamped down to the area's
    // top, 30.
    for (const PlacementCase& c : placementCases) {
        SCOPED_TRACE(c.name);
        const QRect placed = PanelWindow::placement(c.icon, c.pointer, c.available, c.size);
        EXPECT_EQ(placed.topLeft(), c.expected);
        // Placement moves the panel but never resizes it, even when the 1200 height exceeds the
        // 1040-high area.
        EXPECT_EQ(placed.size(), c.size);
    }
}

// Each test gets a fresh panel holding a label, asked for 300 × 250, and a count of close
// callbacks.
class PanelWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel.setClosedCallback([this] { ++closes; });
        content = new QLabel(QStringLiteral("content"));
        panel.setContentWidget(content);
        // The asked width is not kept: the panel has a fixed width and takes only the height, 250.
        panel.setContentSize(QSize(300, 250));
    }

    PanelWindow panel;
    // A guarded pointer, so a test can see the label deleted when the panel, its parent, replaces
    // it.
    QPointer<QLabel> content;
    int closes = 0;
};

TEST_F(PanelWindowTest, IsAFramelessToolWindowThatDoesNotGrab) {
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Without WA_QuitOnClose, closing the panel does not end the application even when it is the
    // last window Qt counts.
    EXPECT_FALSE(panel.testAttribute(Qt::WA_QuitOnClose));
}

// Calling performClose on a never-shown panel, or a second time, leaves the count as it was. A
// close through QWidget::close, as a window manager sends, counts like performClose.
TEST_F(PanelWindowTest, ClosingCallsBackOncePerOpening) {
    panel.performClose();
    EXPECT_EQ(closes, 0) << "never shown";

    panel.show(QRect());
    EXPECT_TRUE(panel.isShown());
    EXPECT_TRUE(panel.isVisible());
    panel.performClose();
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(closes, 1);
    panel.performClose();
    EXPECT_EQ(closes, 1);

    // Closed by the window manager: the same callback.
    panel.show(QRect());
    EXPECT_TRUE(panel.close());
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(closes, 2);
}

TEST_F(PanelWindowTest, KeepsItsWidthAndFillsItWithTheContent) {
    EXPECT_EQ(panel.size(), QSize(PanelWindow::width, 250));
    panel.setContentSize(QSize(900, 480));
    EXPECT_EQ(panel.size(), QSize(PanelWindow::width, 480));
    panel.show(QRect());
    EXPECT_EQ(content->geometry(), panel.rect());

    auto* other = new QLabel(QStringLiteral("other"));
    panel.setContentWidget(other);
    // Replacing the content deletes the old label, so the guarded pointer reads null, and
    // reparents the new one into the panel.
    EXPECT_TRUE(content.isNull()) << "the previous content is deleted";
    EXPECT_EQ(panel.contentWidget(), other);
    EXPECT_EQ(other->parentWidget(), &panel);
}

TEST_F(PanelWindowTest, OpensAtTheTrayIconAndKeepsItsEdgeThereWhenResized) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();

    const QRect topIcon(available.center().x(), available.top(), 20, 20);
    panel.show(topIcon);
    // The expected corner comes from the same placement function, fed the live pointer and the
    // primary screen's free area, so the test holds on any screen size.
    EXPECT_EQ(panel.pos(), PanelWindow::placement(topIcon, QCursor::pos(), available, panel.size()).topLeft());
    // An icon at the top of the area puts the panel just under it, at top + 20.
    EXPECT_EQ(panel.y(), topIcon.bottom() + 1);

    // A tray at the bottom: the panel opens above the icon and, growing,
    // keeps its bottom edge on it.
    const QRect bottomIcon(available.center().x(), available.bottom() - 19, 20, 20);
    panel.setContentSize(QSize(440, 200));
    panel.show(bottomIcon);
    EXPECT_EQ(panel.geometry().bottom() + 1, bottomIcon.top());
    // Growing from 200 to 300 while open moves the top up by 100, so the bottom edge stays on the
    // icon's top.
    panel.setContentSize(QSize(440, 300));
    EXPECT_EQ(panel.geometry().bottom() + 1, bottomIcon.top());
    EXPECT_EQ(panel.height(), 300);
}

TEST_F(PanelWindowTest, NeverTallerThanTheScreenItOpensOn) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const int available = screen->availableGeometry().height();
    const QRect icon(screen->availableGeometry().center().x(), screen->availableGeometry().top(), 20, 20);
    // Heights just under, at, just over and far over the free height. With 1050 free, for example,
    // 1051 and 4200 both give 1050, and the panel still lies inside the area.
    for (int asked : {available - 1, available, available + 1, 4 * available}) {
        SCOPED_TRACE(asked);
        EXPECT_EQ(panel.fittedHeight(asked, icon), std::min(asked, available));
        panel.setContentSize(QSize(440, asked));
        panel.show(icon);
        EXPECT_EQ(panel.height(), std::min(asked, available));
        EXPECT_TRUE(screen->availableGeometry().contains(panel.geometry()));
    }
}

// Where the window system places the panel (a compositor centring it, as
// sway does), the panel cannot move itself: growing while open would push
// its footer below the screen. It keeps to the height it was placed with,
// shrinks freely, and takes a new height when it opens again.
TEST_F(PanelWindowTest, PlacedByTheWindowSystemItNeverGrowsPastItsPlacedHeightWhileOpen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    // Both 550 and 600 must fit on the screen for the steps below to test the cap rather than the
    // screen.
    ASSERT_GE(available.height(), 600);
    const QRect icon(available.center().x(), available.top(), 20, 20);
    panel.setPlacedByWindowSystem(true);
    panel.setContentSize(QSize(440, 300));
    EXPECT_EQ(panel.fittedHeight(550, icon), 550) << "a closed panel opens at any height that fits the screen";
    panel.show(icon);
    ASSERT_EQ(panel.height(), 300);

    const struct {
        int asked;
        int shown;
    } steps[] = {{550, 300}, {200, 200}, {280, 280}, {450, 300}, {4 * available.height(), 300}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.asked);
        EXPECT_EQ(panel.fittedHeight(step.asked, icon), step.shown);
        panel.setContentSize(QSize(440, step.asked));
        EXPECT_EQ(panel.height(), step.shown);
    }

    // Opened again: placed anew at the height it needs, up to the screen's.
    panel.performClose();
    panel.setContentSize(QSize(440, 550));
    panel.show(icon);
    EXPECT_EQ(panel.height(), 550);
    panel.setContentSize(QSize(440, 600));
    // Reopened at 550, that height becomes the new cap, so asking 600 still gives 550.
    EXPECT_EQ(panel.height(), 550);

    // A panel that places itself grows while open: it moves to stay on screen.
    panel.performClose();
    panel.setPlacedByWindowSystem(false);
    panel.setContentSize(QSize(440, 300));
    panel.show(icon);
    panel.setContentSize(QSize(440, 550));
    EXPECT_EQ(panel.height(), 550);
    // Grown to 550 while open, it still lies inside the free area because it moves itself.
    EXPECT_TRUE(available.contains(panel.geometry()));
}

}  // namespace
}  // namespace vantrel::shell
