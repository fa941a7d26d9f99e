/*
 * Builds one drive's card as a vertical stack: a header with icon, name, kind and storage; a
 * status row with open-file counts, spinner and eject button; a write-progress block; a tool row;
 * and a holder for the diagnosis view. The constructor only lays out widgets and wires buttons to
 * the model, then calls sync. sync fills every text, colour, visibility and accessibility property
 * from the drive and from the model's busy ID, diagnoses, access summaries and write progress.
 * sync reruns on palette changes. syncDiagnosis creates, updates or discards the diagnosis view
 * according to the model's set of visible diagnoses.
 */
#include "views/DriveCard.h"

#include "model/AppModel.h"
#include "ports/PreviewServices.h"
#include "ports/SystemPorts.h"
#include "ports/Workspace.h"
#include "views/AccessibleValue.h"
#include "views/ActionButton.h"
#include "views/ChildList.h"
#include "views/DiagnosisView.h"
#include "views/DriveStorageView.h"
#include "views/IconLabel.h"
#include "views/LabelButton.h"
#include "views/PrimaryActionStyle.h"
#include "views/ProgressSpinner.h"
#include "views/StorageBar.h"
#include "text/WriteProgressText.h"
#include "views/SupportIconButton.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::views {
namespace {

// No summary yet reads as still checking, or as unverified when a check failed. A summary with
// zero files gets its own wording instead of a count of 0. Otherwise the count is passed as a
// 64-bit argument.
QString accessText(const std::optional<AccessSummary>& summary, bool failed) {
    if (!summary) return text(failed ? "access.unverified" : "access.checking");
    if (summary->fileCount == 0) return text("access.noFiles");
    return text("access.fileCount", {std::int64_t{summary->fileCount}});
}

}  // namespace

// The drive is copied into shown, and every button callback reads shown, so clicks act on the
// drive as of the last sync.
DriveCard::DriveCard(AppModel& model, const Drive& drive, QWidget* parent)
    : QWidget(parent), model(model), shown(drive) {
    // A screen reader meets the card as one named group holding its drive's controls.
    setAccessibleRole(this, QAccessible::Grouping);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: icon, name and kind; the storage figures at the trailing edge.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(12);
    auto* identity = new QHBoxLayout;
    identity->setSpacing(13);
    icon = new SymbolView(drive.icon(), 33, this);
    icon->setFrame(QSize(38, 43));
    // Hidden from screen readers because the card's group name already carries the drive's name
    // and kind.
    setAccessibleHidden(icon);
    identity->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    name = new TextLabel(views::font(17, QFont::DemiBold), this);
    name->setMaxLines(2);
    subtitle = new TextLabel(views::font(12), this);
    titles->addWidget(name);
    titles->addWidget(subtitle);
    titles->addStretch(1);
    identity->addLayout(titles, 1);
    header->addLayout(identity, 1);
    auto* storageColumn = new QVBoxLayout;
    storageColumn->setContentsMargins(0, 2, 0, 0);
    storage = new DriveStorageView(drive, true, this);
    // The fixed 126-point width means the identity column, with stretch 1, takes all extra header
    // width.
    storage->setFixedWidth(126);
    storageColumn->addWidget(storage);
    storageColumn->addStretch(1);
    header->addLayout(storageColumn, 0);
    column->addLayout(header);

    // Status: what is open on the drive, and the eject button.
    auto* status = new QHBoxLayout;
    status->setContentsMargins(16, 0, 16, 10);
    status->setSpacing(12);
    access = new QWidget(this);
    auto* accessColumn = new QVBoxLayout(access);
    accessColumn->setContentsMargins(0, 0, 0, 0);
    accessColumn->setSpacing(4);
    accessSummary = new IconLabel("clock", views::font(12, QFont::Medium), access);
    accessDetail = new TextLabel(views::font(11), access);
    accessColumn->addWidget(accessSummary);
    accessColumn->addWidget(accessDetail);
    status->addWidget(access, 0, Qt::AlignVCenter);
    // The expanding spacer pushes spinner and eject button to the trailing edge; its 4-point base
    // keeps them off the access block.
    status->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    spinner = new ProgressSpinner(this);
    status->addWidget(spinner, 0, Qt::AlignVCenter);
    eject = new ActionButton(this);
    PrimaryActionStyle::apply(eject, "eject.fill");
    eject->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Ejects shown rather than the constructor's drive, so the latest synced state is used.
    connect(eject, &QPushButton::clicked, this, [this] { this->model.eject(shown); });
    status->addWidget(eject, 0, Qt::AlignVCenter);
    column->addLayout(status);

    // While this drive is busy: what is being done.
    activityRow = new QWidget(this);
    auto* activityLayout = new QVBoxLayout(activityRow);
    activityLayout->setContentsMargins(16, 0, 16, 13);
    activity = new TextLabel(views::font(12), activityRow);
    activityLayout->addWidget(activity);
    writingRow = new QWidget(activityRow);
    auto* writingLayout = new QVBoxLayout(writingRow);
    writingLayout->setContentsMargins(0, 6, 0, 0);
    writingLayout->setSpacing(4);
    writingHeadline = new TextLabel(views::font(12, QFont::Medium), writingRow);
    writingBar = new StorageBar(6, writingRow);
    writingDetail = new TextLabel(views::font(11), writingRow);
    writingLayout->addWidget(writingHeadline);
    writingLayout->addWidget(writingBar);
    writingLayout->addWidget(writingDetail);
    activityLayout->addWidget(writingRow);
    column->addWidget(activityRow);

    // Tools: the disclosure, the file manager, the drive's settings.
    tools = new QWidget(this);
    auto* toolLayout = new QHBoxLayout(tools);
    toolLayout->setContentsMargins(16, 0, 16, 10);
    toolLayout->setSpacing(6);
    disclosure = new LabelButton(views::font(12), LabelButton::Look::borderless, tools);
    disclosure->setSpacing(8);
    disclosure->setFillsWidth(true);
    disclosure->setMinimumHeightPoints(38);
    // The disclosure only asks the model to toggle. The card learns the new state on its next
    // sync, which reads visibleDiagnoses.
    connect(disclosure, &QAbstractButton::clicked, this, [this] { this->model.toggleDiagnosis(shown); });
    finder = new SupportIconButton("folder", QString(), QString(), [this] { openInFileManager(); }, tools);
    settings = new SupportIconButton("slider.horizontal.3", QString(), QString(),
                                     [this] { this->model.openSettings(shown); }, tools);
    toolLayout->addWidget(disclosure, 1, Qt::AlignVCenter);
    toolLayout->addWidget(finder, 0, Qt::AlignVCenter);
    toolLayout->addWidget(settings, 0, Qt::AlignVCenter);
    column->addWidget(tools);

    // Empty until syncDiagnosis adds a DiagnosisView; its margins inset that view 8 points within
    // the card's rounded border.
    diagnosisHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(diagnosisHolder);
    holderLayout->setContentsMargins(8, 0, 8, 8);
    column->addWidget(diagnosisHolder);

    // A full sync here means a new card never shows unfilled labels.
    sync(drive);
}

// Pairs the preferred width of 400 with the height the widget reports for that width.
QSize DriveCard::sizeHint() const { return {preferredWidth, heightForWidth(preferredWidth)}; }

// Can be called repeatedly: it only sets properties, and syncDiagnosis reuses an existing view
// rather than adding another.
void DriveCard::sync(const Drive& drive) {
    shown = drive;
    const QPalette& colours = palette();
    const std::string id = drive.id();
    const QString bsd = qt(drive.bsdName);
    const bool busy = model.busyID() == id;
    // anyBusy holds while any drive is in work. It disables this card's tools and picks the eject
    // button's description.
    const bool anyBusy = model.busyID().has_value();
    const auto found = model.diagnoses().find(id);
    const Diagnosis* shownDiagnosis = found == model.diagnoses().end() ? nullptr : &found->second;
    // A refusal needs both a diagnosis for this drive and a failure inside it. A diagnosis without
    // a failure keeps the ordinary file wording.
    const bool refused = shownDiagnosis && shownDiagnosis->failure;
    const auto summaryEntry = model.accessSummaries().find(id);
    const std::optional<AccessSummary> summary =
        summaryEntry == model.accessSummaries().end() ? std::nullopt : std::optional(summaryEntry->second);
    // The same visibleDiagnoses set decides in syncDiagnosis whether the view exists, so the
    // disclosure title and the view agree.
    const bool open = model.visibleDiagnoses().count(id) > 0;

    icon->setSymbol(drive.icon());
    icon->setColour(drive.isCard() ? orange(colours) : secondary(colours));
    name->setText(views::shown(drive.name));
    // One volume, or none, shows only the kind; three volumes pass the kind plus the count 3 to
    // the template.
    subtitle->setText(drive.volumes.size() < 2
                          ? qt(drive.localizedKind())
                          : text("drive.kindWithVolumeCount",
                                 {drive.localizedKind(), static_cast<std::int64_t>(drive.volumes.size())}));
    subtitle->setColour(secondary(colours));
    storage->sync(drive);

    setToolTipText(access, text("access.summaryHelp"));
    const int writing = summary ? summary->writingCount : 0;
    accessSummary->setText(accessText(summary, model.accessErrors().count(id) > 0));
    // Symbol priority: any file open for writing shows the triangle, a missing summary the clock,
    // otherwise the document. Amber marks one or more open files.
    accessSummary->setSymbol(writing >= 1 ? "exclamationmark.triangle" : !summary ? "clock" : "doc");
    accessSummary->setColour(summary && summary->fileCount >= 1 ? amber(colours) : secondary(colours));
    accessDetail->setText(writing >= 1 ? text("access.writing", {std::int64_t{writing}}) : text("ejection.macOSChecks"));
    accessDetail->setColour(secondary(colours));

    // Spinner and eject button swap: exactly one is visible, chosen by whether this drive is the
    // busy one.
    spinner->setVisible(busy);
    spinner->setAccessibleName(qt(model.activity()));
    eject->setVisible(!busy);
    setButtonText(eject, text(refused ? "ejection.retry" : "ejection.eject"));
    // The style measures the title in whole points and draws it in fractions;
    // a little room keeps a short title from being cut.
    eject->setMinimumWidth(0);
    // For example, a measured title width of 60 becomes a minimum width of 62.
    eject->setMinimumWidth(eject->sizeHint().width() + 2);
    eject->setAvailable(model.canEject(drive));
    setToolTipText(eject, text("ejection.help"));
    // Named with its visible title first (speech input says what it sees),
    // then what it does and to which drive.
    eject->setAccessibleName(text(refused ? "ejection.retryNamed" : "ejection.ejectDrive", {drive.name}));
    // Disabled, it keeps its name and says why: another drive is busy, the
    // open files are still being checked, or a file is open for writing.
    eject->setAccessibleDescription(model.canEject(drive) ? text("ejection.help")
                                    : anyBusy             ? qt(model.activity())
                                    : !summary            ? accessText(summary, false)
                                                          : text("access.writing", {std::int64_t{summary->writingCount}}));
    // Identifiers append the BSD name so each card's controls stay distinct, as in eject- followed
    // by that name.
    setIdentifier(eject, QStringLiteral("eject-") + bsd);
    activityRow->setVisible(busy);
    activity->setText(qt(model.activity()));
    activity->setColour(secondary(colours));
    // Until the ejection returns, the drive is being written: never a word
    // of it being done before that.
    const auto progress = model.writeProgress().find(id);
    // Both conditions are needed, so recorded progress for a drive that is no longer busy is not
    // shown.
    const bool writesNow = busy && progress != model.writeProgress().end();
    writingRow->setVisible(writesNow);
    if (writesNow) {
        writingHeadline->setText(qt(WriteProgressText::headline(progress->second, drive.name)));
        writingHeadline->setColour(primary(colours));
        writingBar->setLevel(progress->second.fraction(), blue(colours));
        writingBar->setAccessibleName(writingHeadline->text());
        writingDetail->setText(qt(WriteProgressText::detail(progress->second)));
        writingDetail->setColour(secondary(colours));
    }

    // Disabling the row also disables the disclosure, folder and settings buttons while any drive
    // is busy.
    tools->setEnabled(!anyBusy);
    // Four titles: show or hide the blocker after a refusal, show or hide files otherwise, chosen
    // by the open state.
    const QString title = refused ? text(open ? "diagnosis.hideBlocker" : "diagnosis.showBlocker")
                                  : text(open ? "access.hideFiles" : "access.showFiles");
    setButtonText(disclosure, title);
    disclosure->setSymbol(open ? "minus" : "plus");
    disclosure->setColour(refused ? amber(colours) : secondary(colours));
    disclosure->setEnabled(!anyBusy);
    setIdentifier(disclosure, QStringLiteral("access-toggle-") + bsd);
    setAccessibleValue(disclosure, text(open ? "access.expanded" : "access.collapsed"));
    setAccessibleExpanded(disclosure, open);
    disclosure->setAccessibleName(refused ? text(open ? "diagnosis.hideDriveBlocker" : "diagnosis.showDriveBlocker",
                                                 {drive.name})
                                          : text(open ? "access.hideDriveFiles" : "access.showDriveFiles", {drive.name}));
    finder->setLabel(text("drive.openInFinder", {drive.name}));
    setIdentifier(finder, QStringLiteral("finder-") + bsd);
    settings->setLabel(text("drive.settings", {drive.name}));
    setIdentifier(settings, QStringLiteral("settings-") + bsd);

    // Runs after shown is updated at the top of sync, since syncDiagnosis builds and syncs the
    // view from shown.
    syncDiagnosis();

    // The group's name is the drive's, its description what the drive is doing.
    setAccessibleName(text("drive.groupName", {drive.name, drive.localizedKind()}));
    // Lines go in order: activity, write headline and detail, refusal headline, access summary,
    // and the writing detail only when files are being written.
    QStringList state;
    if (busy) state << qt(model.activity());
    if (writesNow) state << writingHeadline->text() << writingDetail->text();
    if (refused) {
        const std::string key =
            DiagnosisView::headlineKey(*shownDiagnosis, model.environment().ports.previewServices.executables());
        // Only the blockedBy key takes an argument, the blocker's name; every other headline key
        // is used bare.
        state << (key == "diagnosis.blockedBy" ? text(key, {*shownDiagnosis->blockerName()}) : text(key));
    }
    state << accessSummary->text();
    if (writing >= 1) state << accessDetail->text();
    setAccessibleDescription(state.join(QLatin1Char('\n')));
    setAccessibleBusy(this, busy);
    // Repaints the rounded fill and outline, which paintEvent reads from the palette.
    update();
}

// Visible requires both the model's visible set to include this drive and a diagnosis to exist. A
// visible ID without a diagnosis therefore hides the holder.
void DriveCard::syncDiagnosis() {
    const std::string id = shown.id();
    const auto found = model.diagnoses().find(id);
    const bool visible = model.visibleDiagnoses().count(id) > 0 && found != model.diagnoses().end();
    // Three cases: visible with a view updates it in place, visible without one creates it in the
    // holder, and hidden with a view discards it.
    if (visible && diagnosis) {
        diagnosis->sync(shown, found->second);
    } else if (visible) {
        diagnosis = new DiagnosisView(model, shown, found->second, diagnosisHolder);
        diagnosisHolder->layout()->addWidget(diagnosis);
    } else if (diagnosis) {
        discardChild(*diagnosisHolder->layout(), diagnosis);
        // diagnosisView() returns this pointer, and the first branch would otherwise sync a
        // discarded view on the next visible pass.
        diagnosis = nullptr;
    }
    diagnosisHolder->setVisible(visible);
}

void DriveCard::openInFileManager() {
    // In preview mode nothing is opened; otherwise the primary volume's path goes to the
    // workspace.
    if (model.isPreview()) return;
    model.environment().workspace.open(shown.primaryVolume().path);
}

void DriveCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A half-pixel inset puts the 1-pixel outline on pixel centres; corners use radius 13.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    painter.fillPath(shape, withOpacity(controlBackground(palette()), 0.68));
    painter.setPen(QPen(withOpacity(primary(palette()), 0.065), 1));
    painter.drawPath(shape);
}

void DriveCard::changeEvent(QEvent* event) {
    // A palette change reruns the whole sync because colours are set per widget there rather than
    // read at paint time.
    if (event->type() == QEvent::PaletteChange) sync(shown);
    QWidget::changeEvent(event);
}

}  // namespace vantrel::views
