/*
 * Shows why a drive's ejection was refused and what can be done about it, and lists the files held
 * open on the drive. The constructor builds two stacked parts. The refusal holds a headline, the
 * main file, one action button, and toggles for the file list and for waiting. The details box
 * holds a note, the file rows, a prompt to complete the list and a retry button. sync stores the
 * drive and diagnosis, then syncRefusal and syncDetails set texts, colours and visibility from
 * them and from the model's state. action chooses the button's action, and runAction carries out
 * whatever it chooses at the moment of the click.
 */
#include "views/DiagnosisView.h"

#include "model/AppModel.h"
#include "ports/PreviewServices.h"
#include "ports/ProcessTable.h"
#include "ports/SystemPorts.h"
#include "ports/Workspace.h"
#include "process/QuickLookPolicy.h"
#include "text/ByteText.h"
#include "views/AccessibleValue.h"
#include "views/ChildList.h"
#include "views/OpenFileRow.h"
#include "views/LabelButton.h"
#include "views/PrimaryActionStyle.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace vantrel::views {
namespace {

constexpr std::array<const char*, 6> videoExtensions{"mp4", "mov", "avi", "m4v", "mts", "mxf"};

// Takes the text after the last dot of the file's name, lowercases it and looks it up; "clip.MOV"
// gives "mov" and counts, while a name without a dot never does.
bool isVideo(const std::string& path) {
    const std::string name = lastPathComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    // Lowercases ASCII letters only, whatever the locale; other bytes pass through unchanged.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    return std::find(videoExtensions.begin(), videoExtensions.end(), extension) != videoExtensions.end();
}

// A hairline across the box.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setAccessibleHidden(this);
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // The line is the primary text colour at 12% opacity, so it stays faint on light and dark
    // windows alike.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(primary(palette()), 0.12));
    }
};

TextLabel* wrappingLabel(double points, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    return new TextLabel(font(points, weight), parent);
}

// Installs the layout on `owner` with no margins; callers may ignore the result and fetch it back
// later through `owner->layout()`.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

LabelButton* toggleButton(QWidget* parent) {
    auto* button = new LabelButton(views::font(11), LabelButton::Look::borderless, parent);
    button->setMinimumHeightPoints(32);
    button->setSpacing(5);
    return button;
}

}  // namespace

// The refusal is added before the details box, so it sits above it. The closing sync fills every
// label, so the first paint already shows the diagnosis.
DiagnosisView::DiagnosisView(AppModel& model, const Drive& drive, const Diagnosis& diagnosis, QWidget* parent)
    : QWidget(parent), model(model), shownDrive(drive), diagnosis(diagnosis) {
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(16, 16, 16, 16);
    main->setSpacing(14);

    // After a refusal.
    // A refusal is an alert, announced as it appears; its headline is the alert's text.
    refusal = new QWidget(this);
    setAccessibleRole(refusal, QAccessible::AlertMessage);
    auto* refusalColumn = column(refusal, 14);
    headline = wrappingLabel(14, refusal, QFont::DemiBold);
    // Hidden from assistive tools because its text becomes the refusal's accessible name, which
    // would otherwise be read twice.
    setAccessibleHidden(headline);
    refusalColumn->addWidget(headline);
    authorizationHelp = wrappingLabel(12, refusal);
    refusalColumn->addWidget(authorizationHelp);

    primaryRow = new QWidget(refusal);
    auto* primaryLayout = new QHBoxLayout(primaryRow);
    primaryLayout->setContentsMargins(0, 0, 0, 0);
    primaryLayout->setSpacing(10);
    primaryIcon = new SymbolView("doc", 22, primaryRow);
    primaryIcon->setFrame(QSize(24, 24));
    setAccessibleHidden(primaryIcon);
    primaryLayout->addWidget(primaryIcon, 0, Qt::AlignTop);
    auto* primaryText = new QVBoxLayout;
    primaryText->setSpacing(4);
    primaryName = wrappingLabel(13, primaryRow, QFont::Medium);
    primaryName->setMaxLines(2);
    primaryName->setSelectable(true);
    primaryLocation = wrappingLabel(12, primaryRow);
    primaryText->addWidget(primaryName);
    primaryText->addWidget(primaryLocation);
    primaryLayout->addLayout(primaryText, 1);
    refusalColumn->addWidget(primaryRow);

    actions = new QWidget(refusal);
    auto* actionColumn = column(actions, 8);
    actionNote = wrappingLabel(12, actions);
    actionHelp = wrappingLabel(12, actions);
    actionPush = new QPushButton(actions);
    PrimaryActionStyle::apply(actionPush);
    actionPush->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Routed through runAction, so the action is chosen again from the diagnosis held at the time
    // of the click.
    connect(actionPush, &QPushButton::clicked, this, [this] { runAction(); });
    actionFootnote = wrappingLabel(12, actions);
    actionColumn->addWidget(actionNote);
    actionColumn->addWidget(actionHelp);
    actionColumn->addWidget(actionPush);
    actionColumn->addWidget(actionFootnote);
    refusalColumn->addWidget(actions);

    auto* waitRow = new QWidget(refusal);
    auto* waitLayout = new QHBoxLayout(waitRow);
    waitLayout->setContentsMargins(0, 0, 0, 0);
    waitLayout->setSpacing(8);
    listButton = toggleButton(waitRow);
    // Both toggles only ask the model; their titles and symbols change when the view is next
    // synced.
    connect(listButton, &QAbstractButton::clicked, this, [this] { this->model.toggleDetails(shownDrive); });
    waitButton = toggleButton(waitRow);
    connect(waitButton, &QAbstractButton::clicked, this, [this] { this->model.waitForEjection(shownDrive); });
    waitLayout->addWidget(listButton);
    waitLayout->addStretch(1);
    waitLayout->addWidget(waitButton);
    refusalColumn->addWidget(waitRow);
    waitingHelp = wrappingLabel(11, refusal);
    refusalColumn->addWidget(waitingHelp);
    main->addWidget(refusal);

    // The open files.
    detailsBox = new QWidget(this);
    auto* detailsColumn = column(detailsBox, 12);
    rule = new Hairline(detailsBox);
    detailsColumn->addWidget(rule);
    detailsNote = wrappingLabel(12, detailsBox);
    detailsColumn->addWidget(detailsNote);
    noFiles = wrappingLabel(12, detailsBox);
    detailsColumn->addWidget(noFiles);
    filesBox = new QWidget(detailsBox);
    setAccessibleRole(filesBox, QAccessible::List);
    // The returned layout is unused here; syncFiles and fileRows reach it through
    // filesBox->layout().
    column(filesBox, 12);
    detailsColumn->addWidget(filesBox);

    completeRow = new QWidget(detailsBox);
    auto* completeLayout = new QHBoxLayout(completeRow);
    completeLayout->setContentsMargins(0, 0, 0, 0);
    completeLayout->setSpacing(10);
    completeButton = new LabelButton(views::font(12), LabelButton::Look::bordered, completeRow);
    connect(completeButton, &QAbstractButton::clicked, this, [this] { this->model.diagnose(shownDrive, true); });
    authorizationPrompt = wrappingLabel(11, completeRow);
    completeLayout->addWidget(completeButton, 0, Qt::AlignVCenter);
    completeLayout->addWidget(authorizationPrompt, 1, Qt::AlignVCenter);
    detailsColumn->addWidget(completeRow);

    retryButton = new LabelButton(views::font(12), LabelButton::Look::bordered, detailsBox);
    connect(retryButton, &QAbstractButton::clicked, this, [this] { this->model.eject(shownDrive); });
    detailsColumn->addWidget(retryButton, 0, Qt::AlignLeading);
    main->addWidget(detailsBox);

    sync(drive, diagnosis);
}

// Checked in order: a needed force close comes first; then a hold by a preview service that has
// confirmed files, worded for a video when the main file's extension is one; then no known
// blocker; and only otherwise the blocker's name. The last key is therefore returned only when
// blockerName() has a value.
std::string DiagnosisView::headlineKey(const Diagnosis& diagnosis, const std::set<std::string>& previewServices) {
    if (diagnosis.needsForceClose) return "quickLook.unresponsive";
    const auto blocker = diagnosis.blockerName();
    if (QuickLookPolicy::heldByPreviewService(diagnosis, previewServices) && !diagnosis.confirmedFiles().empty()) {
        const auto primary = diagnosis.primaryFile();
        return primary && isVideo(primary->path) ? "quickLook.videoBlockedEjection" : "quickLook.fileBlockedEjection";
    }
    if (!blocker) return "diagnosis.unknownBlocker";
    return "diagnosis.blockedBy";
}

bool DiagnosisView::quickLookPermits() const {
    // The current user and the preview services' executables come from the environment's ports
    // each time it is asked.
    const SystemPorts& ports = model.environment().ports;
    return QuickLookPolicy::permits(diagnosis.identity, diagnosis.failure, diagnosis.files,
                                    ports.processes.currentUser(), ports.previewServices.executables());
}

// First match wins: closing Quick Look, then the indexer's settings, then bringing forward the
// refusing application if the workspace still reports it running. Retry is the fallback. A
// diagnosis that Quick Look permits and that the indexer also holds therefore offers closing Quick
// Look.
DiagnosisView::Action DiagnosisView::action() const {
    if (quickLookPermits()) return Action::closeQuickLook;
    if (diagnosis.heldByIndexer()) return Action::openSpotlightSettings;
    if (diagnosis.failure && diagnosis.failure->pid &&
        model.environment().workspace.runningApplication(*diagnosis.failure->pid))
        return Action::bringForward;
    return Action::retry;
}

void DiagnosisView::runAction() {
    switch (action()) {
    case Action::closeQuickLook:
        model.relaunchQuickLook(shownDrive, diagnosis);
        break;
    case Action::openSpotlightSettings:
        model.openSettings(shownDrive);
        break;
    case Action::bringForward: {
        // Only the very process that refused: its number may have been taken by another since.
        const auto now = ProcessIdentity::read(model.environment().ports.processes, *diagnosis.failure->pid);
        if (!model.isPreview() && diagnosis.identity && now == diagnosis.identity)
            model.environment().workspace.activate(*diagnosis.failure->pid);
        break;
    }
    case Action::retry:
        model.eject(shownDrive);
        break;
    }
}

// Copies of the drive and diagnosis are kept for the buttons' handlers and for a palette change.
// busy is read once and passed to both halves.
void DiagnosisView::sync(const Drive& drive, const Diagnosis& current) {
    shownDrive = drive;
    diagnosis = current;
    const QPalette& colours = palette();
    const bool busy = model.busyID().has_value();
    refusal->setVisible(isRefusal());
    filesBox->setAccessibleName(text("access.fileList", {shownDrive.name}));
    // When not a refusal, the refusal's labels are left as they were, hidden.
    if (isRefusal()) syncRefusal(colours, busy);
    syncDetails(colours, busy);
    update();
}

void DiagnosisView::syncRefusal(const QPalette& colours, bool busy) {
    const std::string id = shownDrive.id();
    const auto blocker = diagnosis.blockerName();
    const std::string key = headlineKey(diagnosis, model.environment().ports.previewServices.executables());
    // Only the blocked-by key takes the blocker's name, and headlineKey returns it only when that
    // name is present.
    headline->setText(key == "diagnosis.blockedBy" ? text(key, {*blocker}) : text(key));
    refusal->setAccessibleName(headline->text());

    const auto primaryFile = diagnosis.primaryFile();
    // Shown only without a main file and for a user other than uid 0.
    authorizationHelp->setVisible(!primaryFile && model.environment().ports.processes.currentUser() != 0);
    authorizationHelp->setText(text("diagnosis.authorizationHelp"));
    authorizationHelp->setColour(secondary(colours));
    primaryRow->setVisible(primaryFile.has_value());
    if (primaryFile) {
        const bool trash = primaryFile->inTrash();
        primaryIcon->setSymbol(trash ? "trash" : "doc");
        primaryIcon->setColour(secondary(colours));
        primaryName->setText(views::shown(lastPathComponent(primaryFile->path)));
        // Trash wins over the writing state. With a known size, the text becomes the formatted
        // size, a middle dot, then this location.
        QString location = trash                       ? text("trash.onDrive")
                           : primaryFile->writable() ? text("access.openForWriting")
                                                     : text("access.openForReading");
        if (primaryFile->bytes)
            location = qt(ByteText::format(*primaryFile->bytes)) + QStringLiteral(" \u00B7 ") + location;
        primaryLocation->setText(location);
        primaryLocation->setColour(secondary(colours));
    }

    const Action offered = action();
    // The diagnosis note heads the action only for closing Quick Look without a force close; the
    // details show it in any case.
    actionNote->setVisible(offered == Action::closeQuickLook && diagnosis.note && !diagnosis.needsForceClose);
    actionNote->setText(diagnosis.note ? views::shown(*diagnosis.note) : QString());
    actionNote->setColour(amber(colours));
    QString help;
    QString footnote;
    QString title;
    // The accessible name says to which drive, where the title alone does not.
    QString name;
    // Each action sets its own help, footnote, title and name. Where it sets no name, the
    // accessible name falls back to the title below.
    switch (offered) {
    case Action::closeQuickLook:
        help = text("quickLook.closeHelp");
        title = text(diagnosis.needsForceClose ? "quickLook.forceCloseAndRetry" : "quickLook.closeAndRetry");
        name = text(diagnosis.needsForceClose ? "quickLook.forceCloseAndEjectDrive" : "quickLook.closeAndEjectDrive",
                    {shownDrive.name});
        break;
    case Action::openSpotlightSettings:
        help = text("spotlight.blockerHelp");
        title = text("spotlight.showSettings");
        break;
    case Action::bringForward:
        title = blocker ? text("diagnosis.openBlocker", {*blocker}) : text("diagnosis.openApp");
        footnote = text("diagnosis.closeFileHelp");
        break;
    case Action::retry:
        title = text("ejection.retryEjection");
        name = text("ejection.retryFromRefusal", {shownDrive.name});
        break;
    }
    actionHelp->setVisible(!help.isEmpty());
    actionHelp->setText(help);
    actionHelp->setColour(secondary(colours));
    actionFootnote->setVisible(!footnote.isEmpty());
    actionFootnote->setText(footnote);
    actionFootnote->setColour(secondary(colours));
    setButtonText(actionPush, title);
    actionPush->setAccessibleName(name.isEmpty() ? title : name);
    // Help is preferred for the description; bringing forward has only a footnote, and retry has
    // neither, so its description is empty.
    actionPush->setAccessibleDescription(help.isEmpty() ? footnote : help);
    actionPush->setEnabled(!busy);

    // Whether the list is expanded and whether the view is waiting are both kept by the model,
    // keyed by the drive's id.
    const bool expanded = model.expanded().count(id) > 0;
    setButtonText(listButton, text(expanded ? "access.hideList" : "access.showFiles"));
    listButton->setSymbol(expanded ? "minus" : "plus");
    listButton->setColour(secondary(colours));
    listButton->setAccessibleName(text(expanded ? "access.hideDriveList" : "access.showDriveFiles", {shownDrive.name}));
    setAccessibleExpanded(listButton, expanded);
    const bool waiting = model.waiting().count(id) > 0;
    setButtonText(waitButton, text(waiting ? "ejection.cancelWaiting" : "ejection.waitAndEject"));
    waitButton->setSymbol(waiting ? "xmark.circle" : "clock");
    waitButton->setColour(secondary(colours));
    // A toggle, pressed while it waits, named after its visible title.
    waitButton->setAccessibleName(text(waiting ? "ejection.stopWaitingDrive" : "ejection.waitAndEjectDrive", {shownDrive.name}));
    setAccessibleToggle(waitButton, waiting);
    // Only while waiting does the button carry the waiting help as its description, matching the
    // help line shown below it.
    waitButton->setAccessibleDescription(waiting ? text("ejection.waitingHelp", {L10n::appName()}) : QString());
    waitingHelp->setVisible(waiting);
    waitingHelp->setText(text("ejection.waitingHelp", {L10n::appName()}));
    waitingHelp->setColour(secondary(colours));
}

void DiagnosisView::syncDetails(const QPalette& colours, bool busy) {
    // Outside a refusal the details always show; in a refusal only once the list is expanded for
    // this drive. While they are hidden the file rows are not synced.
    const bool shown = !isRefusal() || model.expanded().count(shownDrive.id()) > 0;
    detailsBox->setVisible(shown);
    if (!shown) return;
    // The hairline parts the details from the refusal above, so it is shown only when there is
    // one.
    rule->setVisible(isRefusal());
    detailsNote->setVisible(diagnosis.note.has_value());
    detailsNote->setText(diagnosis.note ? views::shown(*diagnosis.note) : QString());
    detailsNote->setColour(amber(colours));
    noFiles->setVisible(diagnosis.files.empty());
    noFiles->setText(text("diagnosis.noOpenFiles"));
    syncFiles();

    // Root has looked into every process it could: no prompt can add to
    // that, so what stayed out of reach is only said.
    const bool root = model.environment().ports.processes.currentUser() == 0;
    // The row disappears once the list is complete. For uid 0 the button hides and the note says
    // what stayed out of reach instead of asking.
    completeRow->setVisible(!diagnosis.complete);
    completeButton->setVisible(!root);
    setButtonText(completeButton, text("diagnosis.completeList"));
    completeButton->setAccessibleName(text("diagnosis.completeDriveList", {shownDrive.name}));
    completeButton->setAccessibleDescription(text("authorization.prompt"));
    completeButton->setEnabled(!busy);
    authorizationPrompt->setText(text(root ? "diagnosis.beyondReach" : "authorization.prompt"));
    authorizationPrompt->setColour(secondary(colours));

    // When Quick Look may be closed, the refusal's own button already closes it and retries, so
    // this retry is not offered as well.
    retryButton->setVisible(isRefusal() && !quickLookPermits());
    setButtonText(retryButton, text("ejection.retryEjection"));
    retryButton->setAccessibleName(text("ejection.retryFromFiles", {shownDrive.name}));
    retryButton->setEnabled(!busy);
}

void DiagnosisView::syncFiles() {
    // Rows are kept by file id, so a confirmation open in one survives a redraw.
    syncChildren<OpenFileRow>(
        *static_cast<QVBoxLayout*>(filesBox->layout()), diagnosis.files, &OpenFile::id, &OpenFileRow::file,
        [this](const OpenFile& file) { return new OpenFileRow(model, shownDrive, file, filesBox); },
        [this](OpenFileRow& row, const OpenFile& file) { row.sync(shownDrive, file); });
    // With no files the empty list hides, and the no-files note shows in its place.
    filesBox->setVisible(!diagnosis.files.empty());
}

std::vector<OpenFileRow*> DiagnosisView::fileRows() const { return childWidgets<OpenFileRow>(*filesBox->layout()); }

void DiagnosisView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Amber tints a refusal and the accent tints any other state: a 5.5% fill and a 14% one-pixel
    // outline.
    const QColor tint = isRefusal() ? amber(palette()) : accent(palette());
    QPainterPath shape;
    // Inset by half a pixel so the one-pixel outline falls on pixel centres and is not clipped at
    // the edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, withOpacity(tint, 0.055));
    painter.setPen(QPen(withOpacity(tint, 0.14), 1));
    painter.drawPath(shape);
}

void DiagnosisView::changeEvent(QEvent* event) {
    // Colours are set from the palette during sync, so a palette change syncs again with the
    // stored drive and diagnosis before Qt handles the event.
    if (event->type() == QEvent::PaletteChange) sync(shownDrive, diagnosis);
    QWidget::changeEvent(event);
}

}  // namespace vantrel::views
