// Every control of every page, and of the stop confirmation, stands out from
// what surrounds it by at least 3:1 (WCAG's contrast for controls), in the
// light and the dark appearance: measured on the pixels the panel draws. A
// check box is seen by its box, not its title; any other control by its
// ink (title, symbol, border or fill). Disabled controls are exempt, as
// WCAG exempts them. The table is printed for the record.

#include "CardTesting.h"
#include "Contrast.h"

#include "views/DiagnosisView.h"
#include "views/FileProcessActions.h"
#include "views/OpenFileRow.h"
#include "views/SupportIconButton.h"
#include "views/VantrelView.h"
#include "views/ViewStyle.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QScrollArea>
#include <QStyleOptionButton>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vantrel::testing {
namespace {

using views::VantrelView;

constexpr double least = 3.0;

struct Measured {
    std::string control;
    double ratio;
};

std::string describe(const QAbstractButton* button) {
    QString name = views::buttonText(button);
    if (name.isEmpty()) name = button->accessibleName();
    if (name.isEmpty()) name = button->objectName();
    return std::string(button->metaObject()->className()) + " \"" + name.left(40).toStdString() + "\"";
}

// The controls drawn in `root` (not those of `skip`, drawn apart), measured on `image`, a grab of `root`.
std::vector<Measured> measure(const QWidget* root, const QImage& image, const QWidget* skip = nullptr) {
    std::vector<Measured> found;
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || !button->isEnabled()) continue;
        if (skip && skip->isAncestorOf(button)) continue;
        const QPoint origin = button->mapTo(root, QPoint(0, 0));
        QRect rect(origin, button->size());
        if (const auto* box = qobject_cast<const QCheckBox*>(button)) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            rect = indicator.translated(origin);
            found.push_back({describe(button) + " (box)", outlineContrast(image, rect, colourAround(image, rect))});
            continue;
        }
        found.push_back({describe(button), inkContrast(image, rect, colourAround(image, rect))});
    }
    return found;
}

class Contrast : public ViewFixture {
protected:
    std::unique_ptr<VantrelView> view;
    Drive drive;
    const OpenFile file = openFile(77, "/Volumes/NIKON/DCIM/a.txt", "w");

    void TearDown() override { view.reset(); }

    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // A refusal with its open files unfolded, a second drive, both banners.
    void open(bool dark) {
        view.reset();
        drive = makeDrive("disk6", {"NIKON"});
        listed({drive, makeDrive("disk7", {"BACKUP"})});
        model->diagnoses.update([&](auto& map) { map[drive.id()] = refusalBy(77, {file}); });
        model->visibleDiagnoses.update([&](auto& ids) { ids.insert(drive.id()); });
        model->expanded.update([&](auto& ids) { ids.insert(drive.id()); });
        model->error = "Could not eject BACKUP";
        model->success = "CAMERA can be removed safely.";
        model->showPreferences = false;
        model->settingsDriveID = std::nullopt;
        view = std::make_unique<VantrelView>(*model);
        view->setPalette(views::appearancePalette(dark));
        view->show();
        settle();
    }

    // Every control of the page shown now: the header and footer on the
    // panel, the page itself whole, scrolled or not.
    std::vector<Measured> page() {
        QWidget* content = view->scrollArea()->widget();
        const QImage outer = view->grab().toImage(), inner = content->grab().toImage();
        if (const char* folder = std::getenv("VANTREL_CONTRAST_IMAGES")) {
            static int n = 0;
            outer.save(QString::fromUtf8(folder) + QStringLiteral("/panel-%1.png").arg(n));
            inner.save(QString::fromUtf8(folder) + QStringLiteral("/page-%1.png").arg(n++));
        }
        auto found = measure(view.get(), outer, view->scrollArea());
        const auto inside = measure(content, inner);
        found.insert(found.end(), inside.begin(), inside.end());
        return found;
    }
};

TEST_F(Contrast, EveryControlOfEveryPageStandsOutInBothAppearances) {
    std::printf("%-14s %-6s %-62s %s\n", "page", "look", "control", "ratio");
    for (const bool dark : {false, true}) {
        const char* look = dark ? "dark" : "light";
        auto check = [&](const char* name, const std::vector<Measured>& controls, size_t atLeast) {
            SCOPED_TRACE(std::string(name) + ", " + look);
            EXPECT_GE(controls.size(), atLeast) << "fewer controls than the page has";
            for (const Measured& m : controls) {
                std::printf("%-14s %-6s %-62s %.2f:1\n", name, look, m.control.c_str(), m.ratio);
                EXPECT_GE(m.ratio, least) << m.control;
            }
        };

        open(dark);
        ASSERT_NE(view->listPage(), nullptr);
        check("drives", page(), 8);

        // The stop confirmation, over the panel, in the panel's appearance.
        const auto rows = view->findChildren<views::OpenFileRow*>();
        ASSERT_FALSE(rows.empty());
        views::FileProcessActions* actions = rows.front()->actions();
        ASSERT_TRUE(actions->stopButton()->isEnabled());
        actions->stopButton()->click();
        settle();
        QMessageBox* box = actions->confirmation();
        ASSERT_NE(box, nullptr);
        const QColor window = views::windowBackground(views::appearancePalette(dark));
        EXPECT_EQ(box->palette().color(QPalette::Window), window) << "the confirmation keeps another appearance";
        const QImage drawn = box->grab().toImage();
        EXPECT_EQ(colourAround(drawn, drawn.rect().adjusted(4, 4, -4, -4), 2), window)
            << "the confirmation is drawn on another background";
        auto confirmation = measure(box, drawn);
        if (auto* label = box->findChild<QWidget*>(QStringLiteral("qt_msgbox_label"))) {
            const QRect rect(label->mapTo(box, QPoint(0, 0)), label->size());
            confirmation.push_back({"its question", inkContrast(drawn, rect, colourAround(drawn, rect))});
        }
        check("confirmation", confirmation, 4);
        box->close();
        settle();

        model->showPreferences = true;
        settle();
        ASSERT_NE(view->preferencesPage(), nullptr);
        check("preferences", page(), 3);
        model->showPreferences = false;

        model->settingsDriveID = drive.id();
        settle();
        ASSERT_NE(view->settingsPage(), nullptr);
        check("drive settings", page(), 2);
    }
}

// The check box drawn as the panel draws it, unchecked and checked: its
// box stands out from the window in both appearances.
TEST_F(Contrast, TheLoginCheckBoxIsSeenCheckedOrNot) {
    for (const bool dark : {false, true}) {
        open(dark);
        model->showPreferences = true;
        settle();
        ASSERT_NE(view->preferencesPage(), nullptr);
        QCheckBox* toggle = view->findChild<QCheckBox*>(QStringLiteral("login-toggle"));
        ASSERT_NE(toggle, nullptr);
        for (const bool checked : {false, true}) {
            toggle->setChecked(checked);
            QWidget* content = view->scrollArea()->widget();
            for (const Measured& m : measure(content, content->grab().toImage())) {
                if (m.control.find("(box)") == std::string::npos) continue;
                EXPECT_GE(m.ratio, least) << (dark ? "dark, " : "light, ") << (checked ? "checked" : "unchecked");
            }
        }
    }
}

}  // namespace
}  // namespace vantrel::testing
