#pragma once
// A drive's settings page: its name and storage, search indexing for its
// volume (state, switch, the system's settings), and its trash folder.

#include "records/Drive.h"

#include <QWidget>

class QAbstractButton;

namespace vantrel {
class AppModel;
}

namespace vantrel::views {

class DriveStorageView;
class LabelButton;
class PlainButton;
class SymbolView;
class TextLabel;

class CardSettingsView : public QWidget {
    Q_OBJECT
public:
    CardSettingsView(AppModel& model, const Drive& drive, QWidget* parent = nullptr);
    void sync(const Drive& drive);
    void sync();
    const Drive& drive() const { return shown; }

    QAbstractButton* spotlightSwitch() const;
    TextLabel* authorizationNote() const { return authorization; }
    // Where a setting of the indexer's own decides instead of the switch: which.
    TextLabel* decidingSettingNote() const { return decidedBy; }
    PlainButton* spotlightSettingsLink() const { return settingsLink; }
    QAbstractButton* trashButton() const;
    TextLabel* statusLabel() const { return status; }
    // The page's heading: the drive's name.
    TextLabel* headingLabel() const { return name; }

protected:
    void changeEvent(QEvent* event) override;

private:
    AppModel& model;
    Drive shown;
    TextLabel* name;
    TextLabel* details;
    DriveStorageView* storage;
    SymbolView* spotlightSymbol;
    TextLabel* status;
    TextLabel* indexingHelp;
    LabelButton* switchButton;
    TextLabel* authorization;
    TextLabel* decidedBy;
    PlainButton* settingsLink;
    SymbolView* trashSymbol;
    TextLabel* trashHelp;
    LabelButton* trash;
};

}  // namespace vantrel::views
