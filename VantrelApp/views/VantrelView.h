#pragma once
// The whole panel: a header with the title and its buttons, a scrolling
// page (the drive list, a drive's settings or the preferences) under an
// error banner, and a footer with quit, a caption and eject-all. It is 440
// points wide and as high as the model says.

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace vantrel {
class AppModel;
}

namespace vantrel::views {

class CardSettingsView;
class DriveCard;
class EjectionHelp;
class EmptyState;
class LabelButton;
class MessageBanner;
class PlainButton;
class PreferencesView;
class ProgressSpinner;
class RedrawScheduler;
class TextLabel;

class VantrelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 440;

    explicit VantrelView(AppModel& model, QWidget* parent = nullptr);
    ~VantrelView() override;

    // Redraws from the model at once (otherwise changes are drawn once per
    // turn of the event loop).
    void sync();
    // What the quit button does; by default it ends the application.
    void setQuitAction(std::function<void()> action);
    // The most the panel may take, from the screen it opens on: below the
    // model's height, the page scrolls rather than the panel growing past
    // the screen.
    void setHeightLimit(int height);
    const RedrawScheduler& redraws() const { return *scheduler; }

    // The pieces, for the shell and for tests.
    PlainButton* backButton() const { return back; }
    PlainButton* refreshButton() const { return refresh; }
    ProgressSpinner* refreshIndicator() const { return progress; }
    PlainButton* settingsButton() const { return settings; }
    PlainButton* quitButton() const { return quit; }
    TextLabel* caption() const { return footerCaption; }
    LabelButton* ejectAllButton() const { return ejectAll; }
    QScrollArea* scrollArea() const { return scroll; }
    MessageBanner* errorBanner() const { return errorMessage; }
    MessageBanner* successBanner() const { return successMessage; }
    EmptyState* emptyState() const { return empty; }
    EjectionHelp* ejectionHelp() const { return help; }
    // The page shown; none of the other two exists or is shown.
    PreferencesView* preferencesPage() const { return preferences; }
    CardSettingsView* settingsPage() const { return driveSettings; }
    QWidget* listPage() const { return list; }
    // The drive cards, in the order shown.
    std::vector<DriveCard*> cards() const;

    // Keyboard. The controls Tab visits, in order: the header, each card
    // with its actions, the page, the footer; shown and enabled ones only.
    std::vector<QWidget*> tabOrder() const;
    // Gives the keyboard focus to the first card's main action (or, without
    // one, to the first control), showing where it is: the panel opened.
    void focusFirstControl();
    // Escape: closes the preferences or a drive's settings and says so;
    // false on the drive list, where Escape is the panel's.
    bool closeSubpage();
    // The heading of the page shown.
    QWidget* pageHeading() const;
    // Has a running screen reader say `text` once, after the redraw that
    // is due (so after the focus has found its place), without moving the focus.
    void announce(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeFooter();
    void redraw();
    void syncHeader();
    void syncPages();
    void syncList();
    void syncFooter();
    // Which page is shown: the list, the preferences, or a drive's settings (by id).
    std::pair<int, std::string> page() const;
    void pageChanged(bool toList);
    QWidget* firstCardAction() const;
    // Where the focus goes when the control that had it went away or can no
    // longer take it: the same card's main action, else the card now in
    // its place (the next one), else the page's heading.
    struct FocusHome {
        std::string cardID;
        std::size_t index = 0;
    };
    std::optional<FocusHome> homeOf(const QWidget* widget) const;
    QWidget* focusTarget(const FocusHome& home) const;
    void keepFocus(const std::optional<FocusHome>& home, bool hadFocus);
    void announceBusy();
    // The panel is the active window but nothing in it has the focus (a
    // confirmation closed after its subject went): the focus goes back to
    // where it last was, or to the nearest control to it.
    void ensureFocus();

    AppModel& model;
    RedrawScheduler* scheduler = nullptr;
    std::function<void()> quitAction;
    int heightLimit = QWIDGETSIZE_MAX;

    PlainButton* back = nullptr;
    TextLabel* title = nullptr;
    PlainButton* refresh = nullptr;
    ProgressSpinner* progress = nullptr;
    PlainButton* settings = nullptr;

    QScrollArea* scroll = nullptr;
    QVBoxLayout* content = nullptr;
    MessageBanner* errorMessage = nullptr;
    PreferencesView* preferences = nullptr;
    CardSettingsView* driveSettings = nullptr;
    QWidget* list = nullptr;
    MessageBanner* successMessage = nullptr;
    EmptyState* empty = nullptr;
    EjectionHelp* help = nullptr;
    QVBoxLayout* cardColumn = nullptr;

    PlainButton* quit = nullptr;
    TextLabel* footerCaption = nullptr;
    LabelButton* ejectAll = nullptr;

    // While the views are redrawn, a control that hides does not pass the
    // focus on: where it goes is decided once the page is complete.
    bool redrawing = false;
    // The control that opened the sub-page shown, which has the focus again when it closes.
    QPointer<QWidget> opener;
    // The card a busy operation took the focus from: it goes back there, or
    // to the card after it, once the operation has ended.
    std::optional<FocusHome> displaced;
    std::optional<FocusHome> lastHome;
    // A few places that speak, taken in turn: a reader reads an
    // announcement's text when it gets to it, perhaps after the next one was
    // made, and takes a second event from the same place for a repeat.
    std::array<QWidget*, 4> announcers{};
    std::size_t nextAnnouncer = 0;
    // The operation whose start was announced.
    std::optional<std::string> announcedBusy;
};

}  // namespace vantrel::views
