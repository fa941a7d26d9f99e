#pragma once
// The two buttons of a listed open file: show the program that holds it, or
// stop that program after a confirmation.

#include "records/Drive.h"
#include "records/OpenFile.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>


namespace vantrel {
class AppModel;
}

namespace vantrel::views {

class SupportIconButton;

class FileProcessActions : public QWidget {
    Q_OBJECT
public:
    FileProcessActions(AppModel& model, const Drive& drive, const OpenFile& file, QWidget* parent = nullptr);
    void sync(const Drive& drive, const OpenFile& file);

    const OpenFile& file() const { return shown; }
    // The file whose program the open confirmation is about.
    const std::optional<OpenFile>& target() const { return stopTarget; }
    bool isShowingConfirmation() const { return showingConfirmation; }
    // The stop confirmation while it is open.
    QMessageBox* confirmation() const { return box; }
    SupportIconButton* showButton() const { return show; }
    SupportIconButton* stopButton() const { return stop; }

private:
    bool mayStop() const;
    void showProcess();
    void askToStop();
    void confirmationClosed();
    static void cycleThroughButtons(QMessageBox* dialog);

    AppModel& model;
    Drive drive;
    OpenFile shown;
    std::optional<OpenFile> stopTarget;
    bool showingConfirmation = false;
    SupportIconButton* show;
    SupportIconButton* stop;
    QPointer<QMessageBox> box;
};

}  // namespace vantrel::views
