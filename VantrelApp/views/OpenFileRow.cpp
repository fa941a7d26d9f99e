/*
 * Builds one list row for an open file: a top line with the program's name, its access text and
 * the show and stop buttons, then the file's name and its folder beneath. sync fills every label
 * and passes the drive and file on to the buttons. The constructor ends by calling it, so all text
 * comes from that one place. The row keeps copies of the drive and file so that a palette change
 * can run sync again with them and recolour the secondary texts.
 */
#include "views/OpenFileRow.h"

#include "views/AccessibleValue.h"
#include "views/FileProcessActions.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vantrel::views {
namespace {

// The folder that holds the file at `path`.
std::string folderOf(const std::string& path) {
    // Trailing slashes are dropped first, keeping a lone "/". So "/a/b/" gives "/a", "/a" gives
    // "/", and "a", with no slash, gives an empty string.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

}  // namespace

OpenFileRow::OpenFileRow(AppModel& model, const Drive& drive, const OpenFile& file, QWidget* parent)
    : QWidget(parent), drive(drive), shown(file) {
    setAccessibleRole(this, QAccessible::ListItem);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    program = new TextLabel(views::font(12, QFont::Medium), this);
    program->setMaxLines(2);
    accessText = new TextLabel(views::font(10), this);
    accessText->setMaxLines(1);
    accessText->setAlignment(Qt::AlignTrailing);
    buttons = new FileProcessActions(model, drive, file, this);
    top->addWidget(program, 1, Qt::AlignVCenter);
    top->addWidget(accessText, 0, Qt::AlignVCenter);
    top->addWidget(buttons, 0, Qt::AlignVCenter);
    column->addLayout(top);

    name = new TextLabel(views::font(12), this);
    name->setMaxLines(1);
    column->addWidget(name);
    location = new TextLabel(views::font(10), this);
    location->setMaxLines(1);
    column->addWidget(location);
    // The user may need the program's name or the path elsewhere (a terminal, a search).
    for (TextLabel* label : {program, name, location}) label->setSelectable(true);
    sync(drive, file);
}

// Any other access code, an empty one included, gives the unspecified key.
std::string OpenFileRow::accessKey(const std::string& access) {
    if (access == "u") return "access.readWrite";
    if (access == "w") return "access.write";
    if (access == "r") return "access.read";
    return "access.unspecified";
}

void OpenFileRow::sync(const Drive& current, const OpenFile& file) {
    drive = current;
    shown = file;
    const QPalette& colours = palette();
    setToolTipText(this, views::shown(file.path));
    program->setText(views::shown(file.readableName()));
    accessText->setText(text(accessKey(file.access)));
    accessText->setColour(secondary(colours));
    // The access text keeps its width; the program's name wraps instead.
    accessText->setMinimumWidth(std::min(accessText->sizeHint().width(), 120));
    name->setText(views::shown(lastPathComponent(file.path)));
    setAccessibleName(name->text());
    // A file in the trash shows a fixed phrase in place of its folder.
    location->setText(file.inTrash() ? text("trash.onDrive") : views::shown(folderOf(file.path)));
    location->setColour(secondary(colours));
    buttons->sync(current, file);
}

void OpenFileRow::changeEvent(QEvent* event) {
    // Syncing again with the stored copies reapplies the secondary colour from the new palette.
    if (event->type() == QEvent::PaletteChange) sync(drive, shown);
    QWidget::changeEvent(event);
}

}  // namespace vantrel::views
