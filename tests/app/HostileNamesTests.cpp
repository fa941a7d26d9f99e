// Real drives with names that try to be markup, break lines or run long, in
// the running application's panel: the cards name them as they are, the
// panel stays 440 points wide, and a refused ejection names the holding
// program and its file as they are. Loop drives under /media, held by
// hold-probe under a hostile name (root only).

#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "RunningCopy.h"
#include "ScratchSession.h"
#include "views/DiagnosisView.h"
#include "views/DriveCard.h"
#include "views/LabelButton.h"
#include "views/OpenFileRow.h"
#include "views/SupportIconButton.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"
#include "Skips.h"

#include <QCoreApplication>
#include <QPushButton>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace vantrel::testing {
namespace {

// The first visible widget under `root` that reaches outside its parent.
std::string firstOutside(const QWidget* root) {
    for (const QWidget* child : root->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(root) || child->isWindow() || !child->parentWidget()) continue;
        const QRect box = child->geometry();
        if (box.left() < 0 || box.right() >= child->parentWidget()->width())
            return std::string(child->metaObject()->className()) + " '" + child->objectName().toStdString() + "' spans " +
                   std::to_string(box.left()) + ".." + std::to_string(box.right()) + " of " +
                   std::to_string(child->parentWidget()->width());
    }
    return {};
}

// A copy of hold-probe under a name of its own; the process name is that file's.
class NamedProgram {
public:
    explicit NamedProgram(const std::string& name) : folder("/tmp/vantrel-hostile-" + std::to_string(::getpid())) {
        fs::create_directories(folder);
        path = folder + "/" + name;
        fs::copy_file(ProbeHolder::probePath(), path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms::owner_all);
    }
    ~NamedProgram() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string folder;
    std::string path;
};

struct HostileDrive {
    const char* what;
    std::string label;   // empty: the volume is named after its folder
    std::string folder;  // under the test's mount root: no slash
    std::string name() const { return label.empty() ? folder : label; }
};

std::string longFolder() {
    std::string name = "<i>long &amp; \"q\" \\ ";
    while (name.size() < 200) name += "LongFolderNameWithoutBreaks";
    name.resize(200);  // the image beside it adds its own bytes to the name
    return name;
}

class HostileNames : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*why);
        if (!fs::exists(ProbeHolder::probePath())) VANTREL_SKIP() << "hold-probe was not built";
    }
};

TEST_F(HostileNames, CardsAndTheRefusalNameThemAsTheyAreInA440PointPanel) {
    // ext4 keeps 16 bytes of a label: long and odd names come from folders.
    const std::vector<HostileDrive> hostile{
        {"markup label", "<b>x</b>", "plain-a"},
        {"entity, quotes, backslash", "&amp; \"q\" \\", "plain-b"},
        {"line feed in the label", "line\nfeed", "plain-c"},
        {"line feed and markup in the folder", "", "nl\nfolder <b>bold &lt;x"},
        {"long folder", "", longFolder()},
    };
    ScratchSession session;
    MountRoot root;
    std::vector<std::unique_ptr<LoopDisk>> disks;
    for (const auto& drive : hostile) {
        SCOPED_TRACE(drive.what);
        ASSERT_NO_THROW(disks.push_back(std::make_unique<LoopDisk>(
            root.path(), std::vector<Partition>{{"ext4", drive.label, drive.folder, 16}}, false)));
    }
    // The file the holder keeps open, on the long folder's drive.
    const std::string heldFolder = disks.back()->mountPoints().at(0);
    const std::string fileName = "<b>file &amp; \"q\" \\ x\nsecond line.txt";
    const std::string filePath = heldFolder + "/" + fileName;
    const NamedProgram program("<b>hold&amp;\"");  // a process name keeps 15 bytes

    RunningCopy app(false);
    ASSERT_TRUE(processUntil(10, [&] { return app->popoverShown(); })) << "the panel opens by itself";
    views::VantrelView* panel = app.panel();
    ASSERT_NE(panel, nullptr);

    auto cardAt = [&](const std::string& mount) -> views::DriveCard* {
        for (views::DriveCard* card : panel->cards())
            for (const MountedVolume& volume : card->drive().volumes)
                if (volume.path == mount) return card;
        return nullptr;
    };
    ASSERT_TRUE(processUntil(20, [&] {
        return std::all_of(disks.begin(), disks.end(),
                           [&](const auto& disk) { return cardAt(disk->mountPoints().at(0)) != nullptr; });
    })) << "not every drive has a card";

    auto fitsThePanel = [&] {
        EXPECT_EQ(panel->window()->width(), 440);
        EXPECT_EQ(panel->width(), 440);
        EXPECT_EQ(firstOutside(panel), "");
    };
    for (size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(hostile[i].what);
        const views::DriveCard* card = cardAt(disks[i]->mountPoints().at(0));
        EXPECT_EQ(card->drive().name, hostile[i].name());
        EXPECT_EQ(card->nameLabel()->text(), views::qt(card->drive().name));
        EXPECT_EQ(views::toolTipText(card->finderButton()),
                  views::text("drive.openInFinder", {card->drive().name}));
    }
    fitsThePanel();

    // Held by a program with a hostile name: the ejection is refused, and the
    // card says who holds which file.
    // Open for reading: a file open for writing would keep the eject button off.
    std::ofstream(filePath) << "held";
    ProbeHolder holder("open", filePath, {}, program.path);
    ASSERT_GT(holder.pid(), 0) << "hold-probe did not hold " << filePath;
    views::DriveCard* held = cardAt(heldFolder);
    ASSERT_NE(held, nullptr);
    const std::string heldID = held->drive().id();
    ASSERT_TRUE(processUntil(20, [&] { return held->ejectButton()->isVisible() && held->ejectButton()->isEnabled(); }))
        << "the drive's access check did not end";
    held->ejectButton()->click();
    ASSERT_TRUE(processUntil(60, [&] {
        views::DriveCard* card = cardAt(heldFolder);
        return card && card->diagnosisView() && card->diagnosisView()->isRefusal() &&
               !app->appModel().busyID().has_value();
    })) << "no refusal shown";
    held = cardAt(heldFolder);
    views::DiagnosisView* diagnosis = held->diagnosisView();

    const auto& record = app->appModel().diagnoses().at(heldID);
    const auto found = std::find_if(record.files.begin(), record.files.end(),
                                    [&](const OpenFile& file) { return file.pid == holder.pid(); });
    ASSERT_NE(found, record.files.end()) << record.files.size() << " files found";
    EXPECT_EQ(found->path, filePath);
    const std::string command = fs::path(program.path).filename().string();
    EXPECT_EQ(found->command, command);
    ASSERT_TRUE(record.blockerName());
    EXPECT_EQ(*record.blockerName(), command);

    EXPECT_EQ(diagnosis->headlineLabel()->text(), views::text("diagnosis.blockedBy", {command}));
    EXPECT_EQ(diagnosis->primaryFileName()->text(), views::qt(fileName));
    fitsThePanel();

    // The list of files, unfolded.
    diagnosis->listToggle()->click();
    ASSERT_TRUE(processUntil(10, [&] {
        views::DriveCard* card = cardAt(heldFolder);
        return card && card->diagnosisView() && !card->diagnosisView()->fileRows().empty() &&
               card->diagnosisView()->fileRows().front()->isVisibleTo(panel);
    }));
    const auto rows = cardAt(heldFolder)->diagnosisView()->fileRows();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const views::OpenFileRow* shown) { return shown->file().pid == holder.pid(); });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ((*row)->programLabel()->text(), views::qt(command));
    EXPECT_EQ((*row)->nameLabel()->text(), views::qt(fileName));
    EXPECT_EQ((*row)->locationLabel()->text(), views::qt(heldFolder));
    EXPECT_EQ(views::toolTipText(*row), views::qt(filePath));
    fitsThePanel();
}

}  // namespace
}  // namespace vantrel::testing
