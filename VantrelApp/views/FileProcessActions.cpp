#include "views/FileProcessActions.h"

#include "model/AppModel.h"
#include "ports/ProcessTable.h"
#include "ports/SystemPorts.h"
#include "ports/Workspace.h"
#include "process/FileProcessPolicy.h"
#include "views/SupportIconButton.h"
#include "views/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMessageBox>

#include <algorithm>
#include <QPushButton>

namespace vantrel::views {
FileProcessActions::FileProcessActions(AppModel& model, const Drive& drive, const OpenFile& file, QWidget* parent)
    : QWidget(parent), model(model), drive(drive), shown(file) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    show = new SupportIconButton("rectangle.on.rectangle", QString(), QString(), [this] { showProcess(); }, this);
    stop = new SupportIconButton("stop.circle", QString(), QString(), [this] { askToStop(); }, this);
    row->addWidget(show);
    row->addWidget(stop);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sync(drive, file);
}

bool FileProcessActions::mayStop() const {
    const ProcessTable& processes = model.environment().ports.processes;
    return FileProcessPolicy::permits(shown, processes.currentUser(), processes.currentProcess(),
                                      processes.protectedExecutables());
}

void FileProcessActions::sync(const Drive& current, const OpenFile& file) {
    drive = current;
    shown = file;
    const bool busy = model.busyID().has_value();
    const QString id = qt(file.id());
    const std::string name = file.readableName();
    const std::string pid = std::to_string(file.pid);

    const bool showable = model.canShowProcess(file);
    // A disabled action keeps its name; why it cannot be taken is its description (and tooltip).
    show->setLabel(text("process.show", {name, pid}));
    show->setAccessibleDescription(showable ? QString() : text("process.noWindow"));
    if (!showable) setToolTipText(show, text("process.noWindow"));
    setIdentifier(show, QStringLiteral("show-process-") + id);
    show->setEnabled(showable && !busy);
    // A desktop that never lets a window be brought forward gets no button for it.
    show->setVisible(model.environment().workspace.activatesApplications());

    const bool stoppable = mayStop();
    stop->setLabel(text("process.stopHint", {name, pid}));
    stop->setAccessibleDescription(stoppable ? QString() : text("process.cannotStop", {L10n::appName()}));
    if (!stoppable) setToolTipText(stop, text("process.cannotStop", {L10n::appName()}));
    setIdentifier(stop, QStringLiteral("stop-process-") + id);
    stop->setEnabled(stoppable && !busy);
}

void FileProcessActions::showProcess() {
    if (model.isPreview()) return;
    if (model.canShowProcess(shown) && model.environment().workspace.activate(shown.pid)) return;
    model.error = L10n::text("process.windowUnavailable");
}

void FileProcessActions::askToStop() {
    stopTarget = shown;
    showingConfirmation = true;
    if (box) {
        box->raise();
        return;
    }
    const OpenFile& subject = stopTarget ? *stopTarget : shown;
    box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own takes the panel's appearance (light or dark) only when told to.
    box->setAttribute(Qt::WA_WindowPropagation);
    box->setAutoFillBackground(true);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(qt(L10n::appName()));
    box->setTextFormat(Qt::PlainText);
    box->setText(text("process.confirmStop", {subject.readableName()}));
    box->setInformativeText(text("process.stopWarning", {std::to_string(subject.pid)}));
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(QString(), QMessageBox::RejectRole);
    setButtonText(cancel, text("app.cancel"));
    QPushButton* stopButton = box->addButton(QString(), QMessageBox::DestructiveRole);
    setButtonText(stopButton, text("process.stop"));
    QPushButton* forceButton = box->addButton(QString(), QMessageBox::DestructiveRole);
    setButtonText(forceButton, text("process.forceStop"));
    // Return and Escape both keep the program running.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);

    connect(box, &QMessageBox::buttonClicked, this, [this, cancel, stopButton, forceButton](QAbstractButton* clicked) {
        if (clicked == cancel) {
            stopTarget.reset();
        } else if (clicked == stopButton || clicked == forceButton) {
            if (stopTarget) model.stopProcess(*stopTarget, drive, clicked == forceButton);
        }
    });
    connect(box, &QDialog::finished, this, [this] { confirmationClosed(); });
    cycleThroughButtons(box);
    box->open();
}

namespace {

// Tab and Shift+Tab go round a dialog's buttons in the order they show, and
// only them: the dialog is a window inside the panel, whose own order would
// otherwise lead the focus out of it and never back to the first button.
class ButtonCycle : public QObject {
public:
    ButtonCycle(QDialog* dialog, QList<QAbstractButton*> buttons) : QObject(dialog), buttons(std::move(buttons)) {
        for (QAbstractButton* button : this->buttons) button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool back = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        QList<QAbstractButton*> shown;
        for (QAbstractButton* button : buttons)
            if (button->isVisible() && button->isEnabled()) shown << button;
        std::sort(shown.begin(), shown.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        if (shown.isEmpty()) return false;
        const auto at = shown.indexOf(static_cast<QAbstractButton*>(watched));
        const auto count = shown.size();
        const auto next = ((at < 0 ? 0 : at) + (back ? count - 1 : 1)) % count;
        shown[next]->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }

private:
    QList<QAbstractButton*> buttons;
};

}  // namespace

void FileProcessActions::cycleThroughButtons(QMessageBox* dialog) { new ButtonCycle(dialog, dialog->buttons()); }

void FileProcessActions::confirmationClosed() {
    showingConfirmation = false;
    box = nullptr;
    // The panel takes the keyboard back, also where no window manager
    // hands it over, so its focus can settle on a control that is still there.
    if (QWidget* panel = window(); panel && panel->isVisible()) panel->activateWindow();
}

}  // namespace vantrel::views
