/*
 * Builds the settings panel: a toggle for opening at login, with its approval note, settings
 * button and error text, then the program's name and version, a privacy note and a link to a demo
 * page. The login state lives in status: readStatus fills it from the login-items port and sync
 * shows it. A click, a return to the active application and a palette change all go through that
 * pair. switchLogin asks the port to register or unregister, keeps a failure message in error, and
 * reads the state back rather than trusting the request. The demo link's address depends on the
 * preferred languages and the string tables found for the executable.
 */
#include "views/PreferencesView.h"

#include "model/AppModel.h"
#include "ports/LoginItems.h"
#include "ports/SystemPorts.h"
#include "ports/Workspace.h"
#include "text/TextBundle.h"
#include "views/AccessibleValue.h"
#include "views/ButtonLook.h"
#include "views/CheckBoxStyle.h"
#include "views/Divider.h"
#include "views/LabelButton.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vantrel::views {
namespace {

// The demo address is this site, a language path and this query string, joined in that order.
constexpr const char* orvaneSite = "https://orvane.app";
constexpr const char* campaign = "?utm_source=vantrel&utm_medium=app";

// The localisations the program has string tables for.
const std::vector<std::string>& programTables() {
    // Computed on the first call and kept for the life of the process. If /proc/self/exe cannot be
    // read or no bundle is found, English and French are assumed.
    static const std::vector<std::string> tables = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            if (auto bundle = TextBundle::locate(executable)) return bundle->localisations;
        }
        return std::vector<std::string>{"en", "fr"};
    }();
    return tables;
}

// A bordered button whose label is a row of its own widgets: a symbol, a
// title over a subtitle, and an arrow that says it leaves the program.
class PromotionLink : public QAbstractButton {
public:
    explicit PromotionLink(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 9, 12, 9);
        row->setSpacing(11);
        play = new SymbolView("play.rectangle", 17, this);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        title = new TextLabel(views::font(13, QFont::DemiBold), this);
        title->setText(views::text("orvane.demoTitle"));
        subtitle = new TextLabel(views::font(12), this);
        subtitle->setText(views::text("orvane.demoAction"));
        column->addWidget(title);
        column->addWidget(subtitle);
        arrow = new SymbolView("arrow.up.right", 12, this);
        row->addWidget(play, 0, Qt::AlignVCenter);
        row->addLayout(column, 1);
        row->addSpacing(4);
        row->addWidget(arrow, 0, Qt::AlignVCenter);
        // The label's pieces are drawn only; the button takes every click.
        for (QWidget* piece : {static_cast<QWidget*>(play), static_cast<QWidget*>(title),
                               static_cast<QWidget*>(subtitle), static_cast<QWidget*>(arrow)})
            piece->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(views::text("orvane.demoTitle") + QStringLiteral(", ") + views::text("orvane.demoAction"));
        // One button to a screen reader: its pieces make up its name.
        setAccessibleLeaf(this);
        // Expanding, the link takes the panel's full width.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Colours are set here and again on each palette change through changeEvent.
        applyColours();
    }
    void applyColours() {
        play->setColour(accent(palette()));
        title->setColour(primary(palette()));
        subtitle->setColour(secondary(palette()));
        arrow->setColour(secondary(palette()));
    }

protected:
    // Drawn as the panel's other bordered buttons are.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        dimForState(painter, *this);
        // Only the fill and the focus ring are painted here; the symbols and texts are child
        // widgets that draw themselves.
        drawBorderedFill(painter, *this);
        if (showsFocus(*this)) drawFocusRing(painter, *this, QRectF(rect()), 6);
    }

    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) applyColours();
        QAbstractButton::changeEvent(event);
    }

private:
    SymbolView* play;
    TextLabel* title;
    TextLabel* subtitle;
    SymbolView* arrow;
};

}  // namespace

// The first preferred language that has a table picks the page, and only French gets the French
// path. With tables [en, fr], the preferences [de, fr, en] give the French page, [en, fr] give the
// default one, and an empty list gives the default too.
std::string orvaneDemoURL(const std::vector<std::string>& preferredLanguages, const std::vector<std::string>& tables) {
    const auto chosen = std::find_if(preferredLanguages.begin(), preferredLanguages.end(), [&](const std::string& l) {
        return std::find(tables.begin(), tables.end(), l) != tables.end();
    });
    const bool french = chosen != preferredLanguages.end() && *chosen == "fr";
    return std::string(orvaneSite) + (french ? "/fr/demo" : "/demo") + campaign;
}

std::string orvaneDemoURL() { return orvaneDemoURL(L10n::preferredLanguages(), programTables()); }

std::string loginItemsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; otherwise the folder lies under HOME, and
    // with HOME unset the result is "/.config/autostart".
    if (config && *config == '/') return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/autostart";
}

PreferencesView::PreferencesView(AppModel& model, QWidget* parent) : QWidget(parent), model(model) {
    setIdentifier(this, QStringLiteral("preferences"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(19);
    // The program's name fills the placeholders in the toggle, approval and privacy texts.
    const std::string app = L10n::appName();

    title = new TextLabel(views::font(20, QFont::DemiBold), this);
    title->setText(views::text("app.settings"));
    setAccessibleRole(title, QAccessible::Heading);
    column->addWidget(title);

    toggle = new QCheckBox(this);
    toggle->setFont(views::font(13));
    CheckBoxStyle::apply(toggle);
    setButtonText(toggle, views::text("login.openAtLogin", {app}));
    setIdentifier(toggle, QStringLiteral("login-toggle"));
    // Only a click by the user switches; showing a new state does not.
    connect(toggle, &QCheckBox::clicked, this, [this](bool on) { switchLogin(on); });
    column->addWidget(toggle, 0, Qt::AlignLeading);

    approval = new TextLabel(views::font(12), this);
    approval->setObjectName(QStringLiteral("login-approval"));
    approval->setText(views::text("login.awaitingApproval", {app}));
    column->addWidget(approval);
    openSettings = new LabelButton(views::font(13), LabelButton::Look::bordered, this);
    setButtonText(openSettings, views::text("login.openSettings"));
    setIdentifier(openSettings, QStringLiteral("login-settings"));
    connect(openSettings, &QAbstractButton::clicked, this,
            [this] { this->model.environment().workspace.openLoginItemSettings(loginItemsFolder()); });
    column->addWidget(openSettings, 0, Qt::AlignLeading);

    errorText = new TextLabel(views::font(12), this);
    errorText->setObjectName(QStringLiteral("login-error"));
    column->addWidget(errorText);

    column->addWidget(new Divider(1.0, this));

    version = new TextLabel(views::font(14, QFont::Medium), this);
    version->setObjectName(QStringLiteral("app-version"));
    std::string line = app;
#ifdef VANTREL_VERSION
    // The version is added only when the macro is defined and not empty; the concatenation with "
    // " requires it to be a string literal.
    if (std::string(VANTREL_VERSION).size() > 0) line += " " VANTREL_VERSION;
#endif
    version->setText(qt(line));
    column->addWidget(version);

    privacy = new TextLabel(views::font(12), this);
    privacy->setText(views::text("app.privacy", {app}));
    column->addWidget(privacy);

    promotion = new PromotionLink(this);
    setIdentifier(promotion, QStringLiteral("orvane-demo"));
    connect(promotion, &QAbstractButton::clicked, this,
            [this] { this->model.environment().workspace.open(orvaneDemoURL()); });
    column->addWidget(promotion);

    // An approval given in the system's settings shows when the user comes back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Ignored while the panel is hidden, so activations of the program elsewhere do not query
        // the port.
        if (state != Qt::ApplicationActive || !isVisible()) return;
        readStatus();
        sync();
    });

    // The status is read before the first sync so that the panel opens showing the port's state.
    readStatus();
    sync();
}

QAbstractButton* PreferencesView::loginSettingsButton() const { return openSettings; }

void PreferencesView::readStatus() {
    try {
        status = model.environment().ports.loginItems.status();
    } catch (...) {
        // A state that cannot be read is shown as no registration.
        status = LoginItems::notFound;
    }
}

void PreferencesView::switchLogin(bool on) {
    // Any earlier failure is cleared before each attempt, so the message only ever refers to the
    // latest click.
    error.reset();
    const LoginItems& items = model.environment().ports.loginItems;
    try {
        if (on) items.registerItem();
        else items.unregisterItem();
    } catch (...) {
        // The platform's own words would mean little here.
        error = views::text("login.changeFailed");
    }
    // The toggle shows what the platform now says, not what was asked.
    readStatus();
    sync();
}

void PreferencesView::sync() {
    const QPalette& colours = palette();
    const bool awaiting = status == LoginItems::requiresApproval;
    // An item awaiting approval counts as on: the toggle stays checked while the approval note and
    // the settings button explain the wait.
    toggle->setChecked(status == LoginItems::enabled || awaiting);
    // In preview mode the toggle is disabled, and the description set next gives the reason.
    toggle->setEnabled(!model.isPreview());
    // Disabled, it keeps its name and says why.
    toggle->setAccessibleDescription(model.isPreview() ? views::text("preview.unavailable") : QString());
    approval->setVisible(awaiting);
    approval->setColour(amber(colours));
    openSettings->setVisible(awaiting);
    errorText->setVisible(error.has_value());
    errorText->setText(error.value_or(QString()));
    errorText->setColour(amber(colours));
    privacy->setColour(secondary(colours));
}

void PreferencesView::changeEvent(QEvent* event) {
    // sync reapplies the amber and secondary colours from the new palette.
    if (event->type() == QEvent::PaletteChange) sync();
    QWidget::changeEvent(event);
}

}  // namespace vantrel::views
