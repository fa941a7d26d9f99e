/*
 * Declares the panel under a drive card that explains what holds the drive. It has a refusal part
 * built around the diagnosis's failure and a details part with the open files. The view keeps its
 * own copies of the drive and diagnosis and reads everything else from the shared model. Its
 * update work is split into refusal, details and file-list steps; the first two take the current
 * palette and a busy flag. The getters hand out the child widgets so tests can inspect them
 * without walking layouts.
 */
#pragma once
// What holds a drive, under its card: after a refused ejection the blocker,
// its file, the one action that fits and the wait-and-eject toggle; the open
// files always (after a refusal, while unfolded).

#include "records/Drive.h"
#include "records/Diagnosis.h"

#include <QWidget>
#include <set>
#include <string>
#include <vector>

class QPushButton;

namespace vantrel {
class AppModel;
}

namespace vantrel::views {

class OpenFileRow;
class LabelButton;
class SymbolView;
class TextLabel;

class DiagnosisView : public QWidget {
    Q_OBJECT
public:
    // What the action block offers after a refusal.
    enum class Action { closeQuickLook, openSpotlightSettings, bringForward, retry };

    // Takes the drive and diagnosis as they are at construction; later changes reach the view only
    // through sync.
    DiagnosisView(AppModel& model, const Drive& drive, const Diagnosis& diagnosis, QWidget* parent = nullptr);
    // DriveCard calls this on an existing view instead of rebuilding it while the diagnosis stays
    // visible.
    void sync(const Drive& drive, const Diagnosis& diagnosis);

    // The headline's key after a refusal ("quickLook.unresponsive", "diagnosis.blockedBy", ...).
    // The preview services are the platform's (PreviewServices::executables).
    static std::string headlineKey(const Diagnosis& diagnosis, const std::set<std::string>& previewServices);
    Action action() const;
    // The refusal test is whether the stored diagnosis carries a failure; DriveCard uses the same
    // test to choose its retry wording.
    bool isRefusal() const { return diagnosis.failure.has_value(); }
    const Drive& drive() const { return shownDrive; }

    // The pieces, for the panel's tests.
    TextLabel* headlineLabel() const { return headline; }
    TextLabel* authorizationHelpLabel() const { return authorizationHelp; }
    QWidget* primaryFileRow() const { return primaryRow; }
    SymbolView* primaryFileIcon() const { return primaryIcon; }
    TextLabel* primaryFileName() const { return primaryName; }
    TextLabel* primaryFileLocation() const { return primaryLocation; }
    QWidget* actionBlock() const { return actions; }
    TextLabel* actionNoteLabel() const { return actionNote; }
    TextLabel* actionHelpLabel() const { return actionHelp; }
    QPushButton* actionButton() const { return actionPush; }
    TextLabel* actionFootnoteLabel() const { return actionFootnote; }
    LabelButton* listToggle() const { return listButton; }
    LabelButton* waitToggle() const { return waitButton; }
    TextLabel* waitingHelpLabel() const { return waitingHelp; }
    QWidget* details() const { return detailsBox; }
    QWidget* divider() const { return rule; }
    TextLabel* detailsNoteLabel() const { return detailsNote; }
    TextLabel* noFilesLabel() const { return noFiles; }
    // Unlike the single-pointer getters, this builds and returns a new vector on each call.
    std::vector<OpenFileRow*> fileRows() const;
    LabelButton* completeListButton() const { return completeButton; }
    TextLabel* authorizationPromptLabel() const { return authorizationPrompt; }
    LabelButton* detailsRetryButton() const { return retryButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool quickLookPermits() const;
    void runAction();
    void syncRefusal(const QPalette& colours, bool busy);
    void syncDetails(const QPalette& colours, bool busy);
    void syncFiles();

    // Held by reference, so the model must outlive this view; the drive and diagnosis below are
    // stored by value.
    AppModel& model;
    Drive shownDrive;
    Diagnosis diagnosis;

    QWidget* refusal;
    TextLabel* headline;
    TextLabel* authorizationHelp;
    QWidget* primaryRow;
    SymbolView* primaryIcon;
    TextLabel* primaryName;
    TextLabel* primaryLocation;
    QWidget* actions;
    TextLabel* actionNote;
    TextLabel* actionHelp;
    QPushButton* actionPush;
    TextLabel* actionFootnote;
    LabelButton* listButton;
    LabelButton* waitButton;
    TextLabel* waitingHelp;

    QWidget* detailsBox;
    QWidget* rule;
    TextLabel* detailsNote;
    TextLabel* noFiles;
    QWidget* filesBox;
    QWidget* completeRow;
    LabelButton* completeButton;
    TextLabel* authorizationPrompt;
    LabelButton* retryButton;
};

}  // namespace vantrel::views
