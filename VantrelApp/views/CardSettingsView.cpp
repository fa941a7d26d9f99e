#include "views/CardSettingsView.h"

#include "model/AppModel.h"
#include "ports/IndexingTools.h"
#include "ports/SystemPorts.h"
#include "text/ByteText.h"
#include "views/AccessibleValue.h"
#include "views/Divider.h"
#include "views/DriveStorageView.h"
#include "views/LabelButton.h"
#include "views/PlainButton.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vantrel::views {
namespace {

// A section heading: a symbol and a title at 15 points semibold.
QHBoxLayout* heading(QWidget* parent, SymbolView* symbol, const QString& title) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* label = new TextLabel(views::font(15, QFont::DemiBold), parent);
    label->setMaxLines(1);
    label->setText(title);
    setAccessibleRole(label, QAccessible::Heading);
    // Its own width while the row has room; shortened, never pushing the row
    // past the page, when a translation is long.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(label, 0, Qt::AlignVCenter);
    return row;
}

LabelButton* borderedButton(QWidget* parent, const QString& identifier) {
    auto* button = new LabelButton(views::font(13), LabelButton::Look::bordered, parent);
    setIdentifier(button, identifier);
    return button;
}

}  // namespace

CardSettingsView::CardSettingsView(AppModel& model, const Drive& drive, QWidget* parent)
    : QWidget(parent), model(model), shown(drive) {
    setIdentifier(this, QStringLiteral("drive-settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    name = new TextLabel(views::font(20, QFont::DemiBold), this);
    name->setObjectName(QStringLiteral("drive-name"));
    // The page's heading, which takes the focus when the page opens.
    setAccessibleRole(name, QAccessible::Heading);
    details = new TextLabel(views::font(13), this);
    details->setObjectName(QStringLiteral("drive-details"));
    storage = new DriveStorageView(drive, false, this);
    column->addWidget(name);
    column->addWidget(details);
    column->addWidget(storage);

    // Search indexing.
    auto* spotlight = new QVBoxLayout;
    spotlight->setSpacing(8);
    spotlightSymbol = new SymbolView("magnifyingglass", 15, this);
#ifdef __APPLE__
    auto* headingRow = heading(this, spotlightSymbol, QStringLiteral("Spotlight"));
#else
    auto* headingRow = heading(this, spotlightSymbol, views::text("spotlight.settings"));
#endif
    status = new TextLabel(views::font(12), this);
    status->setObjectName(QStringLiteral("spotlight-status"));
    status->setMaxLines(1);
    status->setAlignment(Qt::AlignRight);
    // The status takes the rest of the row, so it never has to wrap.
    headingRow->addWidget(status, 1, Qt::AlignVCenter);
    spotlight->addLayout(headingRow);
    indexingHelp = new TextLabel(views::font(12), this);
    indexingHelp->setText(views::text("spotlight.indexingHelp"));
    spotlight->addWidget(indexingHelp);
    switchButton = borderedButton(this, QStringLiteral("spotlight-switch"));
    connect(switchButton, &QAbstractButton::clicked, this, [this] {
        // The state at the moment of the click decides; while it is still
        // being read, indexing counts as on.
        const bool disabled = this->model.spotlightStatus() != SpotlightStatus::disabled;
        this->model.setSpotlight(shown, disabled);
    });
    spotlight->addWidget(switchButton, 0, Qt::AlignLeading);
    authorization = new TextLabel(views::font(11), this);
    authorization->setObjectName(QStringLiteral("spotlight-authorization"));
    spotlight->addWidget(authorization);
    decidedBy = new TextLabel(views::font(12), this);
    decidedBy->setObjectName(QStringLiteral("spotlight-decided-by"));
    spotlight->addWidget(decidedBy);
#ifdef __APPLE__
    settingsLink = new PlainButton(views::text("spotlight.settings"), views::font(13), this);
#else
    settingsLink = new PlainButton(views::text("spotlight.showSettings"), views::font(13), this);
#endif
    settingsLink->setInk(&accent);
    setIdentifier(settingsLink, QStringLiteral("spotlight-settings"));
#ifdef __APPLE__
    connect(settingsLink, &QAbstractButton::clicked, this, [this] {
        this->model.environment().workspace.open(
            "x-apple.systempreferences:com.apple.Spotlight-Settings.extension");
    });
#else
    // Offered only where a setting of the indexer's own decides and the
    // desktop's program for it is installed.
    connect(settingsLink, &QAbstractButton::clicked, this, [this] { this->model.openIndexerSettings(); });
#endif
    spotlight->addWidget(settingsLink, 0, Qt::AlignLeading);
    column->addLayout(spotlight);

    column->addWidget(new Divider(1.0, this));

    // The drive's trash.
    auto* trashSection = new QVBoxLayout;
    trashSection->setSpacing(10);
    trashSymbol = new SymbolView("trash", 15, this);
    auto* trashHeading = heading(this, trashSymbol, views::text("trash.title"));
    trashHeading->addStretch(1);
    trashSection->addLayout(trashHeading);
    trashHelp = new TextLabel(views::font(12), this);
    trashHelp->setText(views::text("trash.help"));
    trashSection->addWidget(trashHelp);
    trash = borderedButton(this, QStringLiteral("trash-show"));
    setButtonText(trash, views::text("trash.show"));
    connect(trash, &QAbstractButton::clicked, this, [this] { this->model.openTrash(shown); });
    trashSection->addWidget(trash, 0, Qt::AlignLeading);
    column->addLayout(trashSection);

    sync();
}

QAbstractButton* CardSettingsView::spotlightSwitch() const { return switchButton; }
QAbstractButton* CardSettingsView::trashButton() const { return trash; }

void CardSettingsView::sync(const Drive& drive) {
    shown = drive;
    sync();
}

void CardSettingsView::sync() {
    const QPalette& colours = palette();
    name->setText(views::shown(shown.name));
    details->setText(qt(shown.localizedKind()) + QStringLiteral(" \u00B7 ") + qt(ByteText::format(shown.totalBytes)));
    details->setColour(secondary(colours));
    storage->sync(shown);

    spotlightSymbol->setColour(primary(colours));
    status->setText(qt(model.spotlightText()));
    status->setColour(secondary(colours));
    indexingHelp->setColour(secondary(colours));
    // Indexing is switched per volume: only a drive with one writable volume
    // offers it, and only where an indexer is set up at all; that the
    // section then says in its one line. Where one of the indexer's own
    // settings decides, the switch could only be refused: the page names
    // that setting instead, and leads to where it is changed. Until that is
    // known, no switch.
    const bool indexer = model.spotlightStatus() != SpotlightStatus::absent;
    const std::optional<IndexingControl> control = model.indexingControl();
    const char* deciding = control ? decidingSettingKey(control->decider) : nullptr;
    const bool writable = shown.volumes.size() == 1 && !shown.primaryVolume().readOnly;
    const bool switchable = indexer && writable && control && control->decider == IndexingDecider::driveSwitch;
    setButtonText(switchButton,
                  views::text(model.spotlightStatus() == SpotlightStatus::disabled ? "spotlight.enable" : "spotlight.disable"));
    switchButton->setEnabled(!model.busyID());
    switchButton->setVisible(switchable);
    indexingHelp->setVisible(indexer);
    // Where the indexer reads the user's own settings, no administrator is asked.
    const bool asksAdministrator = model.environment().ports.indexing.switchCommands().has_value();
    const char* footnote = !writable && shown.volumes.size() == 1 ? "spotlight.cannotChange"
                           : asksAdministrator                    ? "authorization.required"
                                                                  : "spotlight.forYouOnly";
    authorization->setText(views::text(footnote));
    authorization->setVisible(indexer && shown.volumes.size() == 1 && !deciding);
    authorization->setColour(secondary(colours));
    decidedBy->setText(deciding ? views::text(deciding) : QString());
    decidedBy->setVisible(indexer && deciding);
    decidedBy->setColour(secondary(colours));
#ifndef __APPLE__
    settingsLink->setVisible(indexer && deciding && !control->settingsCommand.empty());
#endif

    trashSymbol->setColour(primary(colours));
    trashHelp->setColour(secondary(colours));
    trash->setEnabled(!model.isPreview());
    trash->setAccessibleDescription(model.isPreview() ? views::text("preview.unavailable") : QString());
}

void CardSettingsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) sync();
    QWidget::changeEvent(event);
}

}  // namespace vantrel::views
