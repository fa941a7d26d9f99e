#pragma once
// One open file in a diagnosis: the program's name, how it opened the file,
// the file's name and folder, and the show and stop buttons.

#include "records/Drive.h"
#include "records/OpenFile.h"

#include <QWidget>

namespace vantrel {
class AppModel;
}

namespace vantrel::views {

class FileProcessActions;
class TextLabel;

class OpenFileRow : public QWidget {
    Q_OBJECT
public:
    OpenFileRow(AppModel& model, const Drive& drive, const OpenFile& file, QWidget* parent = nullptr);
    void sync(const Drive& drive, const OpenFile& file);

    const OpenFile& file() const { return shown; }
    // The access key of a listed file ("access.readWrite", ...).
    static std::string accessKey(const std::string& access);

    TextLabel* programLabel() const { return program; }
    TextLabel* accessLabel() const { return accessText; }
    TextLabel* nameLabel() const { return name; }
    TextLabel* locationLabel() const { return location; }
    FileProcessActions* actions() const { return buttons; }

protected:
    void changeEvent(QEvent* event) override;

private:
    Drive drive;
    OpenFile shown;
    TextLabel* program;
    TextLabel* accessText;
    TextLabel* name;
    TextLabel* location;
    FileProcessActions* buttons;
};

}  // namespace vantrel::views
