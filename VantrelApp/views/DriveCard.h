#pragma once
// One external drive in the list: name, kind, storage, open-file counts, the
// eject action, and the disclosure with what holds the drive.

#include "records/Drive.h"

#include <QWidget>

class QPushButton;

namespace vantrel {
class AppModel;
}

namespace vantrel::views {

class ActionButton;
class DiagnosisView;
class DriveStorageView;
class IconLabel;
class LabelButton;
class ProgressSpinner;
class SupportIconButton;
class StorageBar;
class SymbolView;
class TextLabel;

class DriveCard : public QWidget {
    Q_OBJECT
public:
    // The card's width inside the panel.
    static constexpr int preferredWidth = 400;

    DriveCard(AppModel& model, const Drive& drive, QWidget* parent = nullptr);
    void sync(const Drive& drive);
    const Drive& drive() const { return shown; }

    QSize sizeHint() const override;

    // The pieces, for the panel's tests.
    SymbolView* driveIcon() const { return icon; }
    TextLabel* nameLabel() const { return name; }
    TextLabel* subtitleLabel() const { return subtitle; }
    DriveStorageView* storageView() const { return storage; }
    QWidget* accessBlock() const { return access; }
    IconLabel* accessLine() const { return accessSummary; }
    TextLabel* accessDetailLabel() const { return accessDetail; }
    ActionButton* ejectButton() const { return eject; }
    ProgressSpinner* progressIndicator() const { return spinner; }
    TextLabel* activityLabel() const { return activity; }
    // While the ejection waits for the drive's writing: what is left, how far, how fast.
    QWidget* writingBlock() const { return writingRow; }
    TextLabel* writingHeadlineLabel() const { return writingHeadline; }
    TextLabel* writingDetailLabel() const { return writingDetail; }
    StorageBar* writingProgressBar() const { return writingBar; }
    QWidget* toolRow() const { return tools; }
    LabelButton* disclosureButton() const { return disclosure; }
    SupportIconButton* finderButton() const { return finder; }
    SupportIconButton* settingsButton() const { return settings; }
    // Present only while the card shows its diagnosis.
    DiagnosisView* diagnosisView() const { return diagnosis; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void openInFileManager();
    void syncDiagnosis();

    AppModel& model;
    Drive shown;
    SymbolView* icon;
    TextLabel* name;
    TextLabel* subtitle;
    DriveStorageView* storage;
    QWidget* access;
    IconLabel* accessSummary;
    TextLabel* accessDetail;
    ActionButton* eject;
    ProgressSpinner* spinner;
    QWidget* activityRow;
    TextLabel* activity;
    QWidget* writingRow;
    TextLabel* writingHeadline;
    StorageBar* writingBar;
    TextLabel* writingDetail;
    QWidget* tools;
    LabelButton* disclosure;
    SupportIconButton* finder;
    SupportIconButton* settings;
    QWidget* diagnosisHolder;
    DiagnosisView* diagnosis = nullptr;
};

}  // namespace vantrel::views
