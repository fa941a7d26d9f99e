#pragma once
// One external drive in the list: name, kind, storage, open-file counts, the
// eject action, and the disclosure with what holds the drive.

#include "catalog/Drive.h"

#include <QWidget>

namespace vantrel {
class AppModel;
}

namespace vantrel::views {

class DriveCard : public QWidget {
    Q_OBJECT
public:
    DriveCard(AppModel& model, const Drive& drive, QWidget* parent = nullptr);
    void sync(const Drive& drive);
    const Drive& drive() const { return shown; }

private:
    AppModel& model;
    Drive shown;
};

}  // namespace vantrel::views
