// What the desktop gets from the program: the tray icon's pixels and name,
// the text of a notification, the program that opens the session's
// startup settings.

#include "Contrast.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/X11Desktop.h"
#include "shell/OutcomeNotice.h"
#include "shell/TrayIcon.h"
#include "text/L10n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace vantrel::shell {
namespace {

using testing::contrastOn;

// The sizes every look is drawn at. Each look must pass both contrast checks at each size, so
// adding a size adds a check for every look.
const int sizes[] = {16, 22, 24, 32, 44, 48};

// What a host that draws the program's pixels shows, for each look.
TEST(TrayIcon, ReadsOnABlackAndOnAWhiteBarAtEverySize) {
    // The symbolic icon is looked for beside the test binary, under the hicolor scalable apps
    // folder. If it is not there, the renderer is invalid and the assertion below stops the test.
    const QString installed =
        QCoreApplication::applicationDirPath() + "/icons/hicolor/scalable/apps/vantrel-symbolic.svg";
    QSvgRenderer themeIcon(installed);
    ASSERT_TRUE(themeIcon.isValid()) << installed.toStdString();
    // Each look turns a pixel size into a square image. The first two draw the program's glyph
    // with the dark-desktop and light-desktop ink; the third renders the installed SVG as is.
    const std::map<std::string, std::function<QImage(int)>> looks{
        {"dark desktop", [](int pixels) { return trayGlyph(pixels, trayInk(true, std::nullopt)); }},
        {"light desktop", [](int pixels) { return trayGlyph(pixels, trayInk(false, std::nullopt)); }},
        // A host that finds the name in the theme and does not recolour it (swaybar).
        {"theme icon as drawn", [&](int pixels) {
             // The image is filled transparent, so only what the SVG paints affects the contrast.
             // Rendering with no target rectangle fills the whole image.
             QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
             image.fill(Qt::transparent);
             QPainter painter(&image);
             themeIcon.render(&painter);
             return image;
         }}};
    for (const auto& [look, draw] : looks) {
        // Starting at 100 means the first size's ratio replaces it. The lowest values across sizes
        // are only printed, not checked.
        double lowestOnBlack = 100, lowestOnWhite = 100;
        for (int pixels : sizes) {
            const QImage glyph = draw(pixels);
            ASSERT_EQ(glyph.size(), QSize(pixels, pixels));
            const double onBlack = contrastOn(glyph, Qt::black), onWhite = contrastOn(glyph, Qt::white);
            // 3:1 is required on both backgrounds at every size, so an ink that reads on only one
            // bar colour fails for the other.
            EXPECT_GE(onBlack, 3.0) << look << " at " << pixels << " px";
            EXPECT_GE(onWhite, 3.0) << look << " at " << pixels << " px";
            lowestOnBlack = std::min(lowestOnBlack, onBlack);
            lowestOnWhite = std::min(lowestOnWhite, onWhite);
        }
        // Printed so that each run shows, for each look, the worst ratio among the six sizes on
        // each background.
        std::printf("tray icon, %s: contrast at least %.2f:1 on black, %.2f:1 on white\n", look.c_str(),
                    lowestOnBlack, lowestOnWhite);
    }
}

TEST(TrayIcon, FollowsTheAppearanceAndATraysOwnColour) {
    const QImage dark = trayGlyph(22, trayInk(true, std::nullopt));
    const QImage light = trayGlyph(22, trayInk(false, std::nullopt));
    // The dark-desktop glyph must have a higher mean luminance than the light-desktop glyph at the
    // same 22 px size.
    EXPECT_GT(testing::meanLuminance(dark), testing::meanLuminance(light)) << "lighter on a dark desktop";

    // A tray that publishes its foreground gets a plain glyph in exactly that colour.
    const TrayInk published = trayInk(true, QColor(200, 30, 40));
    // With a published foreground, the outline is fully transparent, so no second colour surrounds
    // the glyph.
    EXPECT_EQ(published.outline.alpha(), 0);
    // Only fully opaque pixels are compared. Edge pixels blend with transparency and would not
    // equal the published colour.
    const QImage plain = trayGlyph(22, published).convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x)
            if (qAlpha(plain.pixel(x, y)) == 255) {
                ++opaque;
                EXPECT_EQ(QColor(plain.pixel(x, y)), QColor(200, 30, 40));
            }
    // More than 40 of the 484 pixels must be opaque. This rules out a glyph that drew almost
    // nothing and so passed the colour check with nothing to check.
    EXPECT_GT(opaque, 40) << "a solid glyph";
}

TEST(TrayIcon, CarriesItsThemeNameAndDrawsTheGlyph) {
    const TrayInk ink = trayInk(true, std::nullopt);
    // The icon keeps the theme name so a host can look it up. It must also hold a 22 px image
    // equal to the glyph drawn directly with the same ink.
    const QIcon icon = trayIcon(ink, QStringLiteral("vantrel-symbolic"));
    EXPECT_EQ(icon.name(), QStringLiteral("vantrel-symbolic"));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(22, 22)));
    const QImage drawn = icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(drawn, trayGlyph(22, ink));
}

// The X11 tray's published colours: twelve cardinals, the first three the foreground.
TEST(TrayIcon, PublishedTrayColoursAreReadOnlyWhenWellFormed) {
    // The first three values, 0xffff, 0x8000 and 0, are read as 16-bit red, green and blue. The
    // remaining nine are filler.
    const std::vector<std::uint32_t> twelve{0xffff, 0x8000, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(x11::trayForeground(twelve), (x11::Rgb16{0xffff, 0x8000, 0}));
    struct Case {
        const char* name;
        std::vector<std::uint32_t> values;
    };
    // Rejected cases: no values, three values where twelve are needed, and a first value of
    // 0x10000, one past the 16-bit maximum.
    for (const Case& c : {Case{"empty", {}}, Case{"short", {0xffff, 0xffff, 0xffff}},
                          Case{"beyond 16 bits", {0x10000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}})
        EXPECT_FALSE(x11::trayForeground(c.values)) << c.name;
}

// Sets an environment variable for one scope. On destruction it restores the earlier value, or
// unsets the variable if it had none, so later tests see the environment unchanged.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value) : name(name) {
        // The old value is copied now, because setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) saved = old;
        setenv(name, value.toLocal8Bit().constData(), 1);
    }
    ~ScopedVariable() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the caller's pointer is kept, so the name must outlive this object. The tests pass
    // string literals.
    const char* name;
    std::optional<std::string> saved;
};

TEST(TrayIcon, NamedWhereTheDesktopFindsItOtherwiseByItsPath) {
    // Both XDG data locations point at empty temporary folders. No theme there has the icon, so
    // the reference must be the absolute path beside the program.
    QTemporaryDir home, system;
    ScopedVariable dataHome("XDG_DATA_HOME", home.path());
    ScopedVariable dataDirs("XDG_DATA_DIRS", system.path());
    const QString beside = desktopIconReference(QStringLiteral("vantrel-symbolic"));
    EXPECT_TRUE(beside.startsWith('/')) << beside.toStdString();
    EXPECT_TRUE(beside.endsWith(QStringLiteral("/icons/hicolor/scalable/apps/vantrel-symbolic.svg")));
    EXPECT_TRUE(QFileInfo(beside).isFile());

    // Once a copy sits in the system data folder's hicolor theme, the plain name comes back
    // instead of a path.
    ASSERT_TRUE(QDir(system.path()).mkpath(QStringLiteral("icons/hicolor/scalable/apps")));
    ASSERT_TRUE(QFile::copy(beside, system.path() + "/icons/hicolor/scalable/apps/vantrel-symbolic.svg"));
    EXPECT_EQ(desktopIconReference(QStringLiteral("vantrel-symbolic")), QStringLiteral("vantrel-symbolic"));
    // The other name is still not in the theme, so it gets the same path with the file name
    // swapped: .../apps/vantrel.svg.
    EXPECT_EQ(desktopIconReference(QStringLiteral("vantrel")), QString(beside).replace("vantrel-symbolic", "vantrel"));
}

struct NoticeCase {
    const char* name;
    OperationOutcome outcome;
    const char* summary;
    const char* body;
    const char* driveID;
};
// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }

class Notices : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(Notices, SayWhatEndedAndOpenTheDriveThatMatters) {
    const NoticeCase& c = GetParam();
    const auto notice = noticeFor(c.outcome, "Vantrel");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->summary.toStdString(), c.summary);
    EXPECT_EQ(notice->body.toStdString(), c.body);
    EXPECT_EQ(notice->driveID, c.driveID);
}

using Kind = OperationOutcome::Kind;
// Removable single drive: the message is the summary and the body is empty. Refused single drive:
// the label, markup kept, is the summary and the reason is the body. Eject-all: summary "Vantrel",
// one body line per drive, label prefix only on failures; it opens the first drive not removed
// (id-b, then id-a).
INSTANTIATE_TEST_SUITE_P(
    Shell, Notices,
    ::testing::Values(
        NoticeCase{"Removable", {Kind::ejection, {{"id-a", "A", true, "A can be removed safely."}}},
                   "A can be removed safely.", "", "id-a"},
        NoticeCase{"Refused", {Kind::waitedEjection, {{"id-a", "<b>A&B</b>", false, "Blocked by tar"}}},
                   "<b>A&B</b>", "Blocked by tar", "id-a"},
        NoticeCase{"EjectAll",
                   {Kind::ejectAll,
                    {{"id-a", "A", true, "A can be removed safely."}, {"id-b", "B", false, "Blocked by tar"},
                     {"id-c", "C", false, "busy"}}},
                   "Vantrel", "A can be removed safely.\nB: Blocked by tar\nC: busy", "id-b"},
        // A label and a program with a direction override read as the characters they hold.
        NoticeCase{"DirectionOverride",
                   {Kind::ejection, {{"id-a", "\u202Elive", false, "Blocked by \u202Elive"}}},
                   "\u2068<U+202E>live\u2069", "\u2068Blocked by <U+202E>live\u2069", "id-a"},
        NoticeCase{"DirectionOverrideInAList",
                   {Kind::ejectAll,
                    {{"id-a", "\u202Elive", false, "busy"}, {"id-b", "B", true, "\u2067B\u2069 can be removed safely."}}},
                   "Vantrel", "\u2068<U+202E>live\u2069: busy\n\u2068<U+2067>B<U+2069> can be removed safely.\u2069",
                   "id-a"}),
    [](const auto& info) { return std::string(info.param.name); });

// An eject-all outcome with no drives yields no notice at all.
TEST(Notices, NoneWithoutDrives) { EXPECT_FALSE(noticeFor(OperationOutcome{Kind::ejectAll, {}}, "Vantrel")); }

TEST(LoginSettings, TheSessionsOwnProgramFirstPresentOtherwiseNone) {
    struct Case {
        const char* desktop;
        std::vector<std::string> present;
        std::optional<std::vector<std::string>> command;
    };
    // Desktop names can be colon lists; the first known one wins, so "Unknown:XFCE" gives XFCE. A
    // missing session program means no command, even if another desktop's program exists.
    // "GNOME-Flashback" does not count as GNOME.
    const std::vector<Case> cases{
        {"GNOME", {"gnome-session-properties", "gnome-tweaks"}, {{"/bin/gnome-session-properties"}}},
        {"ubuntu:GNOME", {"gnome-tweaks"}, {{"/bin/gnome-tweaks"}}},
        {"KDE", {"systemsettings"}, {{"/bin/systemsettings", "kcm_autostart"}}},
        {"KDE", {"systemsettings5"}, {{"/bin/systemsettings5", "kcm_autostart"}}},
        {"XFCE", {"xfce4-session-settings"}, {{"/bin/xfce4-session-settings"}}},
        {"XFCE", {"gnome-session-properties"}, std::nullopt},
        {"Unknown:XFCE", {"xfce4-session-settings"}, {{"/bin/xfce4-session-settings"}}},
        {"sway", {"gnome-session-properties", "xfce4-session-settings"}, std::nullopt},
        {"", {"gnome-session-properties"}, std::nullopt},
        {"GNOME-Flashback", {"gnome-session-properties"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Stands in for a PATH search: it returns /bin/ plus the name, but only for programs
        // listed as present.
        const auto command = loginSettingsCommand(c.desktop, [&](const std::string& name) -> std::optional<std::string> {
            if (std::find(c.present.begin(), c.present.end(), name) == c.present.end()) return std::nullopt;
            return "/bin/" + name;
        });
        EXPECT_EQ(command, c.command) << c.desktop;
    }
}

// The program is started directly: a folder name a shell would act on is just a name.
TEST(LoginSettings, StartsTheProgramWithItsArgumentsAndNoShell) {
    QTemporaryDir scratch;
    // The folder name holds a command substitution and a quoted semicolon. A shell parsing it
    // would run touch and create a file named hit.
    const QString folder = scratch.path() + "/bin $(touch hit) ';'";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = scratch.path() + "/arguments";
    {
        QFile script(folder + "/systemsettings");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes its own path and each argument, one per line, to a .part file, then
        // renames it. This way the poll below never reads a half-written record.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$RECORD.part\" && mv \"$RECORD.part\" \"$RECORD\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The scratch folder comes first on PATH and the desktop is KDE, so the systemsettings that
    // gets found is this script.
    ScopedVariable path("PATH", folder + ":/usr/bin:/bin");
    ScopedVariable desktop("XDG_CURRENT_DESKTOP", QStringLiteral("KDE"));
    ScopedVariable recordTo("RECORD", record);
    DesktopWorkspace(std::nullopt).openLoginItemSettings(scratch.path().toStdString());
    // The program starts asynchronously, so the test polls every 20 ms, for up to 20 seconds,
    // until the record appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!QFileInfo::exists(record) && std::chrono::steady_clock::now() < deadline) QThread::msleep(20);
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the settings program did not start";
    // $0 is the full path inside the odd folder, which shows the program was run without a shell
    // rewriting the name.
    EXPECT_EQ(QString::fromUtf8(written.readAll()), folder + "/systemsettings\nkcm_autostart\n");
    // Both the current folder and the scratch folder are checked, the two places an expanded touch
    // could have written hit.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/hit"));
    EXPECT_FALSE(QFileInfo::exists(scratch.path() + "/hit"));
}

// The desktop's search settings are started as their words say: the
// program's full path, each argument as one word, and no shell to act on any.
TEST(SearchSettings, StartsTheProgramWithItsArgumentsAndNoShell) {
    QTemporaryDir scratch;
    const QString folder = scratch.path() + "/bin $(touch hit) ';'";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = scratch.path() + "/arguments";
    const QString program = folder + "/gnome-control-center";
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Here the record path is written into the script in single quotes, instead of being
        // passed through the environment.
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.toStdString() + ".part' && mv '" +
                      record.toStdString() + ".part' '" + record.toStdString() + "'\n")
                         .c_str());
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const DesktopWorkspace workspace(std::nullopt);
    // An empty word list and a program path that does not exist both return false.
    EXPECT_FALSE(workspace.start({})) << "no words, nothing started";
    EXPECT_FALSE(workspace.start({(scratch.path() + "/missing").toStdString(), "search"}));
    // Arguments with shell syntax and a space must arrive unchanged, one per line, as the record
    // check below confirms.
    ASSERT_TRUE(workspace.start({program.toStdString(), "search", "$(touch hit)", "a b;c"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!QFileInfo::exists(record) && std::chrono::steady_clock::now() < deadline) QThread::msleep(20);
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the settings program did not start";
    EXPECT_EQ(QString::fromUtf8(written.readAll()), program + "\nsearch\n$(touch hit)\na b;c\n");
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/hit"));
    EXPECT_FALSE(QFileInfo::exists(scratch.path() + "/hit"));
}

}  // namespace
}  // namespace vantrel::shell
