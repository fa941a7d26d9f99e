// Closing the open panel on Escape, on clicks elsewhere and when the
// application loses the keyboard, played through Qt's own input path off
// screen.
#include "shell/PanelWindow.h"
#include "shell/PopoverDismissalController.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel::shell {
namespace {

// Remembers the keys and presses that reach it.
class Probe : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        return false;
    }
    std::vector<int> keys;
    int presses = 0;
};

// A window of the application's own, not the panel.
class OtherWindow : public QWidget {
public:
    OtherWindow() {
        resize(200, 100);
        installEventFilter(&probe);
    }
    Probe probe;
};

// Counts the events the application filter looks at.
class CountingController : public PopoverDismissalController {
public:
    using PopoverDismissalController::PopoverDismissalController;
    int filtered = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        ++filtered;
        return PopoverDismissalController::eventFilter(watched, event);
    }
};

void deliverPosted() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void activate(QWidget& widget) {
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget)) << "off screen windows take the focus when asked";
}

void press(QWidget& widget) {
    ASSERT_NE(widget.windowHandle(), nullptr);
    QTest::mousePress(widget.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(widget.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
}

class DismissalTest : public ::testing::Test {
protected:
    DismissalTest() {
        panel = new PanelWindow();
        auto* content = new QWidget();
        auto* layout = new QVBoxLayout(content);
        edit = new QLineEdit(content);
        layout->addWidget(edit);
        edit->installEventFilter(&editProbe);
        panel->setContentWidget(content);
        panel->setContentSize(QSize(440, 300));
        controller = std::make_unique<CountingController>(panel, [this] { return anchor; });
        // As the application does: the close callback stops the controller.
        panel->setClosedCallback([this] {
            ++closes;
            controller->stop();
        });
    }
    ~DismissalTest() override {
        controller.reset();
        delete panel;
    }

    // Opens the panel with the focus in its line edit and starts watching.
    void open() {
        panel->show(QRect(10, 0, 20, 20));
        activate(*panel);
        edit->setFocus();
        controller->start();
        deliverPosted();
        ASSERT_TRUE(panel->isShown());
        ASSERT_EQ(closes, 0);
    }

    QPointer<PanelWindow> panel;
    QLineEdit* edit = nullptr;
    Probe editProbe;
    QWindow* anchor = nullptr;
    std::unique_ptr<CountingController> controller;
    int closes = 0;
};

TEST_F(DismissalTest, EscapeClosesThePanelAndReachesNothingElse) {
    int shortcutFired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), panel->contentWidget());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    open();

    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(editProbe.keys.empty()) << "the focused line edit saw the Escape key";
    EXPECT_EQ(shortcutFired, 0);
    EXPECT_FALSE(controller->isStarted());
}

TEST_F(DismissalTest, EscapeClosesWhatIsInnermostFirst) {
    // A sub-page of the panel: Escape closes it and leaves the panel open.
    int subpages = 1;
    controller->setEscapeAction([&] { return subpages > 0 && subpages-- > 0; });
    open();
    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(subpages, 0);
    EXPECT_TRUE(editProbe.keys.empty()) << "Escape is the panel's, not the focused control's";

    // A confirmation opened on the panel takes its own Escape, and the panel stays.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("text"),
                                QMessageBox::Ok | QMessageBox::Cancel, edit);
    box->setEscapeButton(QMessageBox::Cancel);
    box->open();
    activate(*box);
    QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
    deliverPosted();
    EXPECT_FALSE(box->isVisible()) << "the confirmation never saw its Escape";
    EXPECT_TRUE(panel->isShown());
    delete box;

    // Nothing left inside: the panel closes.
    activate(*panel);
    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(closes, 1);
}

TEST_F(DismissalTest, EscapeInADialogOnThePanelClosesTheDialogOnly) {
    open();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Stop?"), QStringLiteral("text"),
                                QMessageBox::Cancel | QMessageBox::Ok, edit);
    box->setWindowModality(Qt::WindowModal);
    box->show();
    activate(*box);
    deliverPosted();
    ASSERT_TRUE(panel->isShown());
    QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
    deliverPosted();
    EXPECT_FALSE(box->isVisible()) << "the dialog answers Escape";
    EXPECT_TRUE(panel->isShown()) << "the panel stays";
    EXPECT_EQ(closes, 0);
    delete box;
    // Back in the panel, Escape closes it again.
    activate(*panel);
    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isShown());
}

TEST_F(DismissalTest, OtherKeysReachThePanel) {
    open();
    QTest::keyClick(panel->windowHandle(), Qt::Key_A);
    QTest::keyClick(panel->windowHandle(), Qt::Key_B);
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    EXPECT_EQ(editProbe.keys, (std::vector<int>{Qt::Key_A, Qt::Key_B}));
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(closes, 0);
}

TEST_F(DismissalTest, AClickInAnotherWindowOfOursClosesThePanelAndStillReachesIt) {
    OtherWindow other;
    other.show();
    open();  // takes the focus back from it

    press(other);
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(closes, 1) << "the press reaches the window, then the widget: one close";
    EXPECT_EQ(other.probe.presses, 1);
}

TEST_F(DismissalTest, AClickInThePanelAModalWindowOrADialogOnThePanelKeepsItOpen) {
    struct Case {
        const char* name;
        // Shows the window to click in once the panel is open.
        std::function<QWidget*()> show;
    };
    const Case cases[] = {
        {"inside the panel", [this]() -> QWidget* { return panel; }},
        {"a message box opened on a widget of the panel",
         [this]() -> QWidget* {
             auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("text"),
                                         QMessageBox::Ok, edit);
             box->setModal(false);
             box->show();
             return box;
         }},
        {"the application's modal window",
         []() -> QWidget* {
             auto* dialog = new QDialog();
             dialog->resize(200, 100);
             dialog->setModal(true);
             dialog->show();
             return dialog;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        QWidget* target = c.show();
        deliverPosted();  // a dialog takes the focus: that alone keeps the panel too
        press(*target);
        deliverPosted();
        EXPECT_TRUE(panel->isShown());
        EXPECT_EQ(closes, 0);
        if (target != panel) delete target;
        panel->performClose();
        closes = 0;
    }
}

TEST_F(DismissalTest, AClickOnTheTrayIconIsLeftToTheIcon) {
    OtherWindow tray;
    tray.show();
    anchor = tray.windowHandle();
    open();

    press(tray);
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(tray.probe.presses, 1);
}

TEST_F(DismissalTest, FocusMovingToAnotherWindowOfOursClosesThePanel) {
    OtherWindow other;
    other.show();
    open();
    activate(other);
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(closes, 1);
}

TEST_F(DismissalTest, TheApplicationGoingInactiveClosesThePanel) {
    // Off screen no other application can take the focus; the application's
    // own notification is what the platform would send.
    open();
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(panel->isShown());
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(closes, 1);
}

TEST_F(DismissalTest, TheFocusLeavingTheApplicationClosesThePanel) {
    open();
    emit qApp->focusWindowChanged(nullptr);
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(closes, 1);
}

// A confirmation on the panel answered with the mouse, as the stop
// confirmation is: it closes, and until the window manager gives the focus
// back the application has none. Each way of answering, and the window
// system's report of the focus gone in both forms it takes.
TEST_F(DismissalTest, AConfirmationClosingIsNotAClickOutside) {
    struct Case {
        const char* name;
        bool deleted;     // closed and deleted at once, as on a redraw of its row
        bool inactive;    // reported as the application going inactive
    };
    const Case cases[] = {
        {"answered, focus gone", false, false},
        {"answered, application inactive", false, true},
        {"answered and deleted, focus gone", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Stop?"), QStringLiteral("text"),
                                                    QMessageBox::NoButton, edit);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->addButton(QMessageBox::Cancel);
        QPushButton* stopButton = box->addButton(QStringLiteral("Stop"), QMessageBox::DestructiveRole);
        box->open();
        activate(*box);
        deliverPosted();
        ASSERT_EQ(QGuiApplication::focusWindow(), box->windowHandle());

        QTest::mouseClick(stopButton, Qt::LeftButton);
        ASSERT_TRUE(!box || !box->isVisible()) << "the confirmation did not close";
        if (c.deleted) delete box.data();
        // What the window system reports while the window manager has yet to
        // give the focus back.
        if (c.inactive)
            emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        else
            emit qApp->focusWindowChanged(nullptr);
        EXPECT_TRUE(panel->isShown()) << "the confirmation's closing closed the panel";
        EXPECT_EQ(closes, 0);
        // The same report again before the focus is back changes nothing.
        emit qApp->focusWindowChanged(nullptr);
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        EXPECT_TRUE(panel->isShown());

        // The panel asked for the focus; once it has it, leaving it closes the panel again.
        deliverPosted();
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.data())) << "the panel did not ask for the focus back";
        emit qApp->focusWindowChanged(nullptr);
        EXPECT_FALSE(panel->isShown()) << "the focus leaving the panel afterwards no longer closes it";
        EXPECT_EQ(closes, 1);
        closes = 0;
        deliverPosted();
        delete box.data();
    }
}

// A confirmation still open when the focus leaves the application: the user
// clicked elsewhere, and the panel closes.
TEST_F(DismissalTest, TheFocusLeavingAnOpenConfirmationClosesThePanel) {
    open();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Stop?"), QStringLiteral("text"),
                                QMessageBox::Cancel, edit);
    box->open();
    activate(*box);
    deliverPosted();
    emit qApp->focusWindowChanged(nullptr);
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(closes, 1);
    delete box;
}

TEST_F(DismissalTest, StartingTwiceThenStoppingOnceLeavesNothingWatching) {
    OtherWindow other;
    other.show();
    open();
    controller->start();
    controller->stop();
    EXPECT_FALSE(controller->isStarted());
    controller->filtered = 0;

    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(editProbe.keys, std::vector<int>{Qt::Key_Escape}) << "Escape reaches the panel as any key";
    press(other);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->focusWindowChanged(nullptr);
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(controller->filtered, 0) << "the application filter is still installed";
}

TEST_F(DismissalTest, ADestroyedPanelMakesEveryWatcherDeliverAndDoNothing) {
    OtherWindow other;
    other.show();
    open();
    delete panel;
    ASSERT_TRUE(controller->isStarted());
    activate(other);

    QTest::keyClick(other.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(other.probe.keys, std::vector<int>{Qt::Key_Escape}) << "the Escape key was swallowed";
    press(other);
    EXPECT_EQ(other.probe.presses, 1);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->focusWindowChanged(nullptr);
    EXPECT_EQ(closes, 0);
}

}  // namespace
}  // namespace vantrel::shell
