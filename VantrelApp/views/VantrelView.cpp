/*
 * Builds the panel as a fixed-width column: a header bar, a scrolling page and a footer bar, split
 * by two dividers. The page holds the error banner, then the drive list (success banner, empty
 * state, help, then one card per drive); the preferences page or a drive's settings page is
 * inserted after the banner and hides the list while it is open. The RedrawScheduler calls redraw,
 * which pulls every shown state from the model and sets the panel's height. After each redraw,
 * redraw decides where the keyboard focus goes: a new page's heading, the control that opened a
 * sub-page, or the nearest card when the focused control disappears or its card becomes busy. Tab
 * follows reading order, and busy states are spoken through a set of announcer widgets used in
 * turn.
 */
#include "views/VantrelView.h"

#include "model/AppModel.h"
#include "views/AccessibleValue.h"
#include "views/ActionButton.h"
#include "views/ButtonLook.h"
#include "views/CardSettingsView.h"
#include "views/ChildList.h"
#include "views/Divider.h"
#include "views/DriveCard.h"
#include "views/EjectionHelp.h"
#include "views/EmptyState.h"
#include "views/LabelButton.h"
#include "views/MessageBanner.h"
#include "views/PlainButton.h"
#include "views/PreferencesView.h"
#include "views/ProgressSpinner.h"
#include "views/RedrawScheduler.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vantrel::views {
namespace {

// Fixed heights of the two bars; the scroll area between them gets all remaining height through
// its stretch of 1.
constexpr int headerHeight = 68;
constexpr int footerHeight = 61;
constexpr double dividerOpacity = 0.55;

// A symbol button in a square frame of `side` pixels: 44 for the back button, 36 for refresh and
// settings.
PlainButton* headerButton(QWidget* parent, const std::string& symbol, double points, int side,
                          const QString& identifier) {
    auto* button = new PlainButton(symbol, points, parent);
    button->setFrame(QSize(side, side));
    setIdentifier(button, identifier);
    return button;
}

// The same text serves as tooltip and accessible name, so what a mouse user reads and what a
// screen reader speaks agree.
void label(QWidget* widget, const QString& text) {
    setToolTipText(widget, text);
    widget->setAccessibleName(text);
}

// Recurses into nested layouts, so the cards in cardColumn count at the place of that layout
// inside the list; stretches and spacers have neither a widget nor a layout and add nothing.
void addInLayoutOrder(QLayout* layout, std::vector<QWidget*>& widgets) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            widgets.push_back(widget);
        else if (QLayout* inner = item->layout())
            addInLayoutOrder(inner, widgets);
    }
}

// Every widget under `parent`, each before its own, in the order the
// layouts show them (a child outside any layout after those in one): the
// order a reader of the panel meets them, whenever each was made.
void inReadingOrder(QWidget* parent, std::vector<QWidget*>& widgets) {
    // Layout order first, then children outside any layout in QObject child order; the find keeps
    // a widget from being listed twice.
    std::vector<QWidget*> children;
    if (QLayout* layout = parent->layout()) addInLayoutOrder(layout, children);
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && std::find(children.begin(), children.end(), child) == children.end()) children.push_back(child);
    }
    for (QWidget* child : children) {
        // Child windows are skipped, and so is any widget a layout holds for another parent; only
        // direct children are walked here.
        if (child->isWindow() || child->parentWidget() != parent) continue;
        widgets.push_back(child);
        // Depth first, so a container's contents come right after it and before its next sibling.
        inReadingOrder(child, widgets);
    }
}

// A control the Tab key stops at. Scroll areas scroll with the wheel and
// follow the focus; they are not stops of their own.
bool isTabStop(const QWidget* widget, const QWidget* root) {
    // isVisibleTo(root) also rejects a widget whose ancestor below the panel is hidden, such as a
    // control on the hidden list page.
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(root) &&
           !qobject_cast<const QAbstractScrollArea*>(widget) && !qobject_cast<const QScrollBar*>(widget);
}

// Scrolls every scroll area around `widget` so that it shows.
void reveal(QWidget* widget) {
    // Every enclosing scroll area is asked, innermost first, keeping a 20-pixel margin around the
    // widget.
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(parent)) area->ensureWidgetVisible(widget, 20, 20);
}

}  // namespace

// quitAction quits the application until setQuitAction replaces it. The width is fixed here, and
// redraw sets the height.
VantrelView::VantrelView(AppModel& model, QWidget* parent)
    : QWidget(parent), model(model), quitAction([] { QCoreApplication::quit(); }) {
    installAccessibility();
    setIdentifier(this, QStringLiteral("panel"));
    setAutoFillBackground(true);
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new Divider(dividerOpacity, this));

    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area never takes the focus itself; isTabStop also skips it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    // A page taller than the panel shows its scroll bar, so the user sees
    // there is more below (a long translation, a name of many lines); never
    // sideways: text wraps to the width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the page do not fill a background, so the panel's own background shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("content"));
    page->setAutoFillBackground(false);
    content = new QVBoxLayout(page);
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(16);
    // The error banner sits in `content` above every page, so it shows on sub-pages too;
    // dismissing it clears the model's error.
    errorMessage = new MessageBanner({}, "exclamationmark.circle.fill", &amber,
                                     [this] { this->model.error = std::nullopt; }, page);
    setIdentifier(errorMessage, QStringLiteral("error-banner"));
    content->addWidget(errorMessage);

    list = new QWidget(page);
    list->setObjectName(QStringLiteral("drive-list"));
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(16);
    // The success banner lives inside `list`, so it shows only on the list page.
    successMessage = new MessageBanner({}, "checkmark.circle.fill", &green, [this] { this->model.dismissSuccess(); },
                                       list);
    setIdentifier(successMessage, QStringLiteral("success-banner"));
    empty = new EmptyState(false, list);
    help = new EjectionHelp(list);
    // syncList puts the cards in this nested layout, below the help.
    cardColumn = new QVBoxLayout;
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(16);
    listColumn->addWidget(successMessage);
    listColumn->addWidget(empty);
    listColumn->addWidget(help);
    listColumn->addLayout(cardColumn);
    content->addWidget(list);
    // Short pages stay at the top.
    content->addStretch(1);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);

    column->addWidget(new Divider(dividerOpacity, this));
    column->addWidget(makeFooter());

    // makeAnnouncer fills every slot, so announce always finds a widget.
    for (QWidget*& announcer : announcers) announcer = makeAnnouncer(this);
    // Each focus move inside the panel records the card it happened in; lastHome becomes empty
    // when the focus is outside any card. When the focus goes nowhere, ensureFocus runs later from
    // the event queue, after the move has settled.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && isAncestorOf(now)) lastHome = homeOf(now);
        else if (!now) QMetaObject::invokeMethod(this, [this] { ensureFocus(); }, Qt::QueuedConnection);
    });
    // The scheduler comes last, after every widget it will sync. The first sync draws at once, so
    // the panel is never shown unsynced.
    scheduler = new RedrawScheduler(model, [this] { redraw(); }, this);
    sync();
}

VantrelView::~VantrelView() {
    // No redraw may reach a half-destroyed view.
    delete scheduler;
}

// Refresh and the progress spinner sit next to each other, and syncHeader shows only one of them.
// The title takes the stretch and keeps to one line, so a long name is cut off and does not push
// the buttons away.
QWidget* VantrelView::makeHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(headerHeight);
    header->setFont(views::font(17));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(23, 0, 23, 0);
    row->setSpacing(12);

    back = headerButton(header, "arrow.left", 20, 44, QStringLiteral("back-to-drives"));
    back->setBackdrop(0.045, 10);
    label(back, views::text("drive.backToList"));
    // Clearing both flags leaves whichever sub-page is open; the page changes at the next redraw.
    connect(back, &QAbstractButton::clicked, this, [this] {
        model.showPreferences = false;
        model.settingsDriveID = std::nullopt;
    });

    QFont titleFont = views::font(23, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    title = new TextLabel(titleFont, header);
    title->setObjectName(QStringLiteral("title"));
    title->setMaxLines(1);
    title->setText(qt(L10n::appName()));
    setAccessibleRole(title, QAccessible::Heading);

    progress = new ProgressSpinner(header);
    progress->setFixedSize(28, 28);
    progress->setObjectName(QStringLiteral("refresh-progress"));
    progress->setAccessibleName(views::text("drive.refresh"));

    refresh = headerButton(header, "arrow.clockwise", 17, 36, QStringLiteral("refresh"));
    label(refresh, views::text("drive.refresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { model.refresh(); });

    settings = headerButton(header, "gearshape", 17, 36, QStringLiteral("settings"));
    label(settings, views::text("app.settingsHint", {L10n::appName()}));
    // Pressing settings from a drive's settings opens the preferences; pressing it on the
    // preferences returns to the list.
    connect(settings, &QAbstractButton::clicked, this, [this] {
        model.settingsDriveID = std::nullopt;
        model.showPreferences = !model.showPreferences();
    });

    row->addWidget(back, 0, Qt::AlignVCenter);
    row->addWidget(title, 1, Qt::AlignVCenter);
    row->addWidget(progress, 0, Qt::AlignVCenter);
    row->addWidget(refresh, 0, Qt::AlignVCenter);
    row->addWidget(settings, 0, Qt::AlignVCenter);
    return header;
}

QWidget* VantrelView::makeFooter() {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setFixedHeight(footerHeight);
    footer->setFont(views::font(12));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(12);

    // The footer row holds quit, then the caption with the stretch, then eject-all.
    quit = new PlainButton(views::text("app.quit"), views::font(12), footer);
    quit->setInk(&secondary);
    setIdentifier(quit, QStringLiteral("quit"));
    // quitAction may be set to an empty function, and then the button does nothing.
    connect(quit, &QAbstractButton::clicked, this, [this] {
        if (quitAction) quitAction();
    });

    footerCaption = new TextLabel(footer);
    footerCaption->setObjectName(QStringLiteral("caption"));
    footerCaption->setMaxLines(1);
    footerCaption->setAlignment(Qt::AlignRight);

    // Bordered, at the large control size.
    ejectAll = new LabelButton(views::font(13), LabelButton::Look::bordered, footer);
    ejectAll->setSymbol("eject.fill");
    ejectAll->setMinimumHeightPoints(30);
    setButtonText(ejectAll, views::text("ejection.all"));
    setIdentifier(ejectAll, QStringLiteral("eject-all"));
    connect(ejectAll, &QAbstractButton::clicked, this, [this] { model.ejectAll(); });

    // The caption fills the room between the buttons, drawn at its end.
    row->addWidget(quit, 0, Qt::AlignVCenter);
    row->addWidget(footerCaption, 1, Qt::AlignVCenter);
    row->addWidget(ejectAll, 0, Qt::AlignVCenter);
    return footer;
}

// Lets the owner replace what the quit button does; an empty function turns it into a no-op.
void VantrelView::setQuitAction(std::function<void()> action) { quitAction = std::move(action); }

// The equality check compares the raw value; a negative limit is stored as 0. The limit caps the
// model's height in redraw.
void VantrelView::setHeightLimit(int height) {
    if (height == heightLimit) return;
    heightLimit = std::max(height, 0);
    sync();
}

// Goes through the scheduler's redrawNow rather than calling redraw directly.
void VantrelView::sync() { scheduler->redrawNow(); }

void VantrelView::redraw() {
    // Page and focus are taken before syncing, because the sync can delete the focused control.
    // The QPointer then reads null, while hadFocus and home keep what was true before.
    const auto before = page();
    QWidget* focus = QApplication::focusWidget();
    const QPointer<QWidget> focused = focus && isAncestorOf(focus) ? focus : nullptr;
    const std::optional<FocusHome> home = homeOf(focused);
    const bool hadFocus = focused != nullptr;
    // While this is set, focusNextPrevChild ignores the focus moves Qt makes as focused widgets
    // are hidden.
    redrawing = true;
    syncHeader();
    syncPages();
    syncFooter();
    redrawing = false;
    // The model's height is rounded and capped by the limit: with a model height of 612.4 and a
    // limit of 500 the panel gets 500 and the page scrolls. setFixedHeight is only called when the
    // height differs, which spares a relayout.
    const int height = std::min(static_cast<int>(std::lround(model.panelHeight())), heightLimit);
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
    const auto after = page();
    // On an unchanged list page, the focus is restored to a card or the heading. Busy
    // announcements are made only when the page stays the same.
    if (after == before) {
        if (after.first == 0) {
            keepFocus(home, hadFocus);
            ensureFocus();
        }
        announceBusy();
        return;
    }
    // Whatever opened a sub-page from the list has the focus again when the list comes back.
    if (before.first == 0) opener = focused;
    pageChanged(after.first == 0);
}

// Page kinds are 0 for the list, 1 for preferences and 2 for a drive's settings. The id makes the
// settings of two different drives count as different pages; preferences win because syncPages
// never opens both.
std::pair<int, std::string> VantrelView::page() const {
    if (preferences) return {1, {}};
    if (driveSettings) return {2, driveSettings->drive().id()};
    return {0, {}};
}

void VantrelView::pageChanged(bool toList) {
    // A new page: the focus goes to its heading, from where Tab goes on into the page.
    QWidget* target = pageHeading();
    if (toList) {
        // Back on the list, the focus goes to the opener if it can still take the focus, then to
        // the first card control, then to the first tab stop. The opener is used only once.
        target = opener && isTabStop(opener, this) ? opener.data() : firstCardAction();
        opener = nullptr;
        if (!target) {
            const auto controls = tabOrder();
            target = controls.empty() ? nullptr : controls.front();
        }
    }
    if (!target) return;
    target->setFocus(Qt::OtherFocusReason);
    reveal(target);
}

QWidget* VantrelView::pageHeading() const {
    if (preferences) return preferences->headingLabel();
    if (driveSettings) return driveSettings->headingLabel();
    return title;
}

// Cards are tried in list order: the eject button first, or else the card's first tab stop in
// reading order. A card with no usable control is passed over, and the result is null when no card
// has one.
QWidget* VantrelView::firstCardAction() const {
    for (DriveCard* card : cards()) {
        if (isTabStop(card->ejectButton(), this)) return card->ejectButton();
        std::vector<QWidget*> inside;
        inReadingOrder(card, inside);
        for (QWidget* widget : inside)
            if (isTabStop(widget, this)) return widget;
    }
    return nullptr;
}

// Returns the card's id together with its place in the list; the place is used when a card with
// that id is gone.
std::optional<VantrelView::FocusHome> VantrelView::homeOf(const QWidget* widget) const {
    if (!widget) return std::nullopt;
    const auto shown = cards();
    for (std::size_t index = 0; index < shown.size(); ++index)
        if (shown[index] == widget || shown[index]->isAncestorOf(widget)) return FocusHome{shown[index]->drive().id(), index};
    return std::nullopt;
}

// A card with the same id comes first; failing that, the card now at the old index, which is the
// next one after a removal. For example, if the second of three cards goes, index 1 finds the
// former third card. Past the end, or with no usable control, the focus goes to the heading.
QWidget* VantrelView::focusTarget(const FocusHome& home) const {
    const auto shown = cards();
    const auto same = std::find_if(shown.begin(), shown.end(), [&](DriveCard* card) { return card->drive().id() == home.cardID; });
    DriveCard* card = same != shown.end() ? *same : home.index < shown.size() ? shown[home.index] : nullptr;
    if (card) {
        if (isTabStop(card->ejectButton(), this)) return card->ejectButton();
        std::vector<QWidget*> inside;
        inReadingOrder(card, inside);
        for (QWidget* widget : inside)
            if (isTabStop(widget, this)) return widget;
    }
    return pageHeading();
}

void VantrelView::keepFocus(const std::optional<FocusHome>& home, bool hadFocus) {
    QWidget* now = QApplication::focusWidget();
    // The focus counts as kept only if it is still in the panel, on a tab stop or on the heading.
    const bool kept = now && isAncestorOf(now) && (isTabStop(now, this) || now == pageHeading());
    if (hadFocus && !kept) {
        // The focused control went (an ejected drive's card) or can no
        // longer act (an operation began on its card).
        if (home && model.busyID()) displaced = home;
        QWidget* target = home ? focusTarget(*home) : pageHeading();
        // If the busy operation is on the card that had the focus, its controls are left alone and
        // the heading takes the focus.
        if (model.busyID() && home && model.busyID() == home->cardID) target = pageHeading();
        // This attribute makes the focus ring show, as it would after a keyboard move.
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        target->setFocus(Qt::OtherFocusReason);
        reveal(target);
        return;
    }
    // The operation that took the focus away has ended: back to its card,
    // unless the user has moved on meanwhile.
    if (displaced && !model.busyID()) {
        const FocusHome from = *displaced;
        displaced.reset();
        // displaced is cleared either way. The focus goes back only if it still rests on the
        // heading, where this method put it.
        if (now != pageHeading()) return;
        QWidget* target = focusTarget(from);
        target->setFocus(Qt::OtherFocusReason);
        reveal(target);
    }
}

void VantrelView::ensureFocus() {
    // This acts only on the list page, in the active window, and with no modal dialog open.
    if (page().first != 0 || !window()->isActiveWindow() || QApplication::activeModalWidget()) return;
    QWidget* now = QApplication::focusWidget();
    // The focus is left alone when it is in another window, or on a tab stop or the heading of
    // this panel.
    if (now && (now->window() != window() || (isAncestorOf(now) && (isTabStop(now, this) || now == pageHeading()))))
        return;
    // Fallback order: the last card used, then the first card control, then the heading.
    QWidget* target = lastHome ? focusTarget(*lastHome) : firstCardAction();
    if (!target) target = pageHeading();
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    target->setFocus(Qt::OtherFocusReason);
    reveal(target);
}

void VantrelView::announceBusy() {
    const std::optional<std::string> busy = model.busyID();
    // Speaks only when the busy id changes. A cleared busy state is recorded silently. An id whose
    // drive or activity text is missing is still recorded, so it is not tried again until the busy
    // id changes.
    if (busy == announcedBusy) return;
    announcedBusy = busy;
    if (!busy) return;
    const auto& drives = model.drives();
    const auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id() == *busy; });
    if (drive == drives.end() || model.activity().empty()) return;
    announce(text("drive.groupName", {drive->name, model.activity()}));
}

void VantrelView::announce(const QString& text) {
    // After the redraw that is due: a focus that moves is spoken first, and
    // the news is not cut short by it.
    QPointer<QWidget> announcer(announcers[nextAnnouncer]);
    nextAnnouncer = (nextAnnouncer + 1) % announcers.size();
    QMetaObject::invokeMethod(this, [announcer, text] {
        if (announcer) views::announce(announcer, text);
    }, Qt::QueuedConnection);
}

// The tab stops of the whole panel, in reading order.
std::vector<QWidget*> VantrelView::tabOrder() const {
    std::vector<QWidget*> all;
    inReadingOrder(const_cast<VantrelView*>(this), all);
    std::vector<QWidget*> stops;
    std::copy_if(all.begin(), all.end(), std::back_inserter(stops), [this](QWidget* w) { return isTabStop(w, this); });
    return stops;
}

void VantrelView::focusFirstControl() {
    // On the list page this is the first card control; on a sub-page it is the heading. With
    // neither, it is the first tab stop. If the panel has no tab stop, nothing changes.
    QWidget* target = page().first == 0 ? firstCardAction() : pageHeading();
    if (!target) {
        const auto controls = tabOrder();
        if (controls.empty()) return;
        target = controls.front();
    }
    // Shown with its ring: whoever opened the panel may go on with the keyboard.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    target->setFocus(Qt::ActiveWindowFocusReason);
    reveal(target);
}

// Returns false on the list page and changes nothing. Otherwise it clears both flags, and
// pageChanged moves the focus once the redraw swaps the page.
bool VantrelView::closeSubpage() {
    if (page().first == 0) return false;
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    model.showPreferences = false;
    model.settingsDriveID = std::nullopt;
    return true;
}

bool VantrelView::focusNextPrevChild(bool next) {
    // A control hidden by a redraw: the redraw decides where the focus goes.
    if (redrawing) return true;
    // Tab goes through the panel in reading order, however the widgets came
    // to be (a card's details made after the next card), and around again.
    std::vector<QWidget*> all;
    inReadingOrder(this, all);
    const int count = static_cast<int>(all.size());
    if (count == 0) return false;
    const auto found = std::find(all.begin(), all.end(), QApplication::focusWidget());
    // If the focus is not in the list, it starts just outside it: -1 going forward, count going
    // back, so the first step lands on the first or the last widget.
    const int at = found == all.end() ? (next ? -1 : count) : static_cast<int>(found - all.begin());
    for (int step = 1; step <= count; ++step) {
        // The double modulo wraps both ways. With 5 widgets, forward from index 4 gives (5 % 5 +
        // 5) % 5 = 0, and back from index 0 gives (-1 % 5 + 5) % 5 = 4.
        QWidget* candidate = all[static_cast<std::size_t>(((next ? at + step : at - step) % count + count) % count)];
        if (!isTabStop(candidate, this)) continue;
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        reveal(candidate);
        return true;
    }
    // Not handled only when no widget in the panel is a tab stop.
    return false;
}

void VantrelView::keyPressEvent(QKeyEvent* event) {
    // Return and Enter press the focused button, as Space does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad flag is masked out, so the keypad's Enter works. Any other modifier leaves the
    // key to default handling.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // Only a button inside this panel that can take the focus and reports itself available is
        // clicked.
        if (button && isAncestorOf(button) && isTabStop(button, this) && isAvailable(*button)) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// Colours are read from the palette on every redraw, so the redraw after a palette change
// recolours the title.
void VantrelView::syncHeader() {
    const QPalette& colours = palette();
    back->setVisible(model.showPreferences() || model.settingsDrive().has_value());
    title->setColour(primary(colours));
    progress->setVisible(model.refreshing());
    refresh->setVisible(!model.refreshing());
}

void VantrelView::syncPages() {
    // The error banner is updated on every page.
    errorMessage->setVisible(model.error().has_value());
    if (model.error()) errorMessage->setText(views::shown(*model.error()));

    QWidget* before = preferences ? static_cast<QWidget*>(preferences)
                                  : driveSettings ? static_cast<QWidget*>(driveSettings) : list;
    // An open preferences page suppresses a drive's settings page.
    const std::optional<Drive> settingsDrive = model.showPreferences() ? std::nullopt : model.settingsDrive();

    // The preferences page is made anew each time it opens, so it reads the
    // login state afresh.
    if (model.showPreferences() && !preferences) {
        preferences = new PreferencesView(model, scroll->widget());
        // Index 1 places a sub-page right after the error banner and before the hidden list.
        content->insertWidget(1, preferences);
        preferences->show();
    } else if (!model.showPreferences() && preferences) {
        delete preferences;
        preferences = nullptr;
    }
    if (settingsDrive && !driveSettings) {
        driveSettings = new CardSettingsView(model, *settingsDrive, scroll->widget());
        content->insertWidget(1, driveSettings);
        driveSettings->show();
    } else if (settingsDrive) {
        // An open settings page is kept and synced with the drive's fresh state.
        driveSettings->sync(*settingsDrive);
    } else if (driveSettings) {
        delete driveSettings;
        driveSettings = nullptr;
    }
    // This runs on the redraw that creates the page too, so a new page is synced before it is
    // seen.
    if (preferences) preferences->sync();
    list->setVisible(!preferences && !driveSettings);
    // The list is synced even while hidden, so its cards are current when it comes back.
    syncList();

    QWidget* after = preferences ? static_cast<QWidget*>(preferences)
                                 : driveSettings ? static_cast<QWidget*>(driveSettings) : list;
    // When the shown page changes, it starts scrolled to the top.
    if (after != before) scroll->verticalScrollBar()->setValue(0);
}

void VantrelView::syncList() {
    const auto& drives = model.drives();
    successMessage->setVisible(model.success().has_value());
    if (model.success()) successMessage->setText(views::shown(*model.success()));
    empty->setVisible(drives.empty());
    // The empty state is told whether a success banner shows above it.
    empty->setHasSuccess(model.success().has_value());
    help->setVisible(!drives.empty());

    // Cards are kept by drive id, so a card's own state (an open
    // confirmation, say) outlives the redraw; they follow the list's order.
    syncChildren<DriveCard>(
        *cardColumn, drives, &Drive::id, &DriveCard::drive,
        [this](const Drive& drive) { return new DriveCard(model, drive, list); },
        [](DriveCard& card, const Drive& drive) { card.sync(drive); });
}

// The caption shows the preview label at 11 points or the drive count at 12. With neither it is
// emptied, and its font is left as it was.
void VantrelView::syncFooter() {
    const auto& drives = model.drives();
    const QPalette& colours = palette();
    if (model.isPreview()) {
        footerCaption->setFont(views::font(11));
        footerCaption->setText(views::text("preview.label"));
    } else if (!drives.empty()) {
        footerCaption->setFont(views::font(12));
        footerCaption->setText(views::text("drive.count", {static_cast<std::int64_t>(drives.size())}));
    } else {
        footerCaption->setText({});
    }
    footerCaption->setColour(secondary(colours));

    // Eject-all is enabled only if there is at least one drive and the model can eject every one.
    bool enabled = !drives.empty();
    for (const Drive& drive : drives) enabled = enabled && model.canEject(drive);
    ejectAll->setAvailable(enabled);
    // Disabled, it says why: no drive, or the first drive that holds it back and why.
    QString reason;
    if (drives.empty()) reason = views::text("drive.none");
    // When eject-all is enabled, the loop runs over nothing. Otherwise the first card whose own
    // eject button is unavailable gives its name and that button's description as the reason.
    for (DriveCard* card : enabled ? std::vector<DriveCard*>{} : cards()) {
        if (card->ejectButton()->available()) continue;
        reason = views::text("drive.groupName", {card->drive().name, card->ejectButton()->accessibleDescription().toStdString()});
        break;
    }
    ejectAll->setAccessibleDescription(enabled ? QString() : reason);
}

// The cards in layout order, which is the model's drive order.
std::vector<DriveCard*> VantrelView::cards() const { return childWidgets<DriveCard>(*cardColumn); }

void VantrelView::changeEvent(QEvent* event) {
    // Back from a confirmation: the focus lands on a control that is still there.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        QMetaObject::invokeMethod(this, [this] { ensureFocus(); }, Qt::QueuedConnection);
    // The scheduler check skips palette changes that come during construction, before the
    // scheduler is made.
    if (event->type() == QEvent::PaletteChange && scheduler) sync();
    QWidget::changeEvent(event);
}

}  // namespace vantrel::views
