// The application among the desktop's own services, each on a session bus
// of the test's own: the appearance from the settings portal (the real
// xdg-desktop-portal where it starts, and a stand-in for the answers a real
// one never gives), notifications through a real server (dunst), and a
// process's windows on a real X server.

#include "Contrast.h"
#include "model/AppModel.h"
#include "PrivateBus.h"
#include "RunningCopy.h"
#include "ScratchSession.h"
#include "Within.h"
#include "commands/CommandRunner.h"
#include "platform/linux/AccessibilitySwitch.h"
#include "platform/linux/AppearancePortal.h"
#include "platform/linux/DesktopNotifications.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/X11Desktop.h"
#include "shell/TrayIcon.h"
#include "views/ViewStyle.h"
#include "Skips.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::testing {
namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name)) saved = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

// A connection of its own to the test's bus, closed with the test.
class Connection {
public:
    Connection(const PrivateBus& bus, const char* role)
        : name(QStringLiteral("%1-%2").arg(QString::fromLatin1(role)).arg(++counter)),
          bus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name)) {}
    ~Connection() { QDBusConnection::disconnectFromBus(name); }
    QDBusConnection& operator*() { return bus; }
    QDBusConnection* operator->() { return &bus; }

private:
    static inline int counter = 0;
    QString name;
    QDBusConnection bus;
};

// The settings portal as a test needs it: it answers a scheme, answers a
// string, or never answers.
class StandInPortal final : public QDBusVirtualObject {
public:
    enum class Answer { scheme, string, never };
    Answer answer = Answer::scheme;
    uint scheme = 0;
    int reads = 0;

    explicit StandInPortal(QDBusConnection& bus) {
        bus.registerVirtualObject(portalPath, this);
        bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != portalInterface || message.member() != QLatin1String("Read")) return false;
        ++reads;
        // Read answers the value in a variant of its own, as the real portal does.
        if (answer == Answer::scheme)
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)))))));
        else if (answer == Answer::string)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QStringLiteral("prefer-dark")))));
        return true;
    }
};

QImage trayPixels(shell::AppDelegate& delegate) {
    return delegate.statusItem()->icon().pixmap(QSize(22, 22)).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
}

bool showsAppearance(shell::AppDelegate& delegate, bool dark) {
    return delegate.darkAppearance() == dark && views::isDark(delegate.panelWindow()->palette()) == dark &&
           trayPixels(delegate) == shell::trayGlyph(22, shell::trayInk(dark, std::nullopt));
}

TEST(Appearance, PortalValuesOfAnyOtherTypeOrNumberMeanNoPreference) {
    auto wrap = [](QVariant value, int times) {
        for (int i = 0; i < times; ++i) value = QVariant::fromValue(QDBusVariant(value));
        return value;
    };
    struct Case {
        const char* name;
        QVariant value;
        std::optional<bool> dark;
    };
    for (const Case& c : {Case{"dark", wrap(1u, 0), true}, Case{"light in two variants", wrap(2u, 2), false},
                          Case{"none", wrap(0u, 1), std::nullopt}, Case{"unknown number", wrap(3u, 1), std::nullopt},
                          Case{"signed", wrap(1, 1), std::nullopt},
                          Case{"string", wrap(QStringLiteral("1"), 1), std::nullopt},
                          Case{"wrapped endlessly", wrap(1u, 9), std::nullopt}, Case{"nothing", QVariant(), std::nullopt}})
        EXPECT_EQ(AppearancePortal::darkFrom(c.value), c.dark) << c.name;
}

// The desktop's accessibility switch, from the real accessibility bus
// launcher on the test's bus: the first answer, then every change of either
// half, whenever it comes; a value of another type changes nothing.
TEST(AccessibilitySwitch, FollowsTheDesktopsSwitchAtAnyTime) {
    const QVariantMap odd{{QStringLiteral("IsEnabled"), QStringLiteral("true")},
                          {QStringLiteral("ScreenReaderEnabled"), 1}};
    EXPECT_FALSE(AccessibilitySwitch::merged({}, odd).on());
    EXPECT_TRUE(AccessibilitySwitch::merged({true, false}, odd).on());
    const QVariantMap wrapped{{QStringLiteral("ScreenReaderEnabled"), QVariant::fromValue(QDBusVariant(true))}};
    EXPECT_TRUE(AccessibilitySwitch::merged({}, wrapped).screenReaderEnabled);

    const char* launcher = "/usr/libexec/at-spi-bus-launcher";
    if (access(launcher, X_OK) != 0) VANTREL_SKIP() << launcher << " is not installed (at-spi2-core)";
    PrivateBus bus;
    if (bus.unavailable()) VANTREL_SKIP_BECAUSE(*bus.unavailable());
    // The launcher keeps the switch in GSettings and says again what it reads
    // back: a store of its own, or it would read back "off" from none.
    ASSERT_GT(bus.start({launcher, "--launch-immediately"}, {{"DISPLAY", ""}, {"GSETTINGS_BACKEND", "memory"}}), 0);
    Connection appSide(bus, "application");
    ASSERT_TRUE(processUntil(20, [&] {
        return appSide->interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value();
    }));
    std::vector<bool> heard;
    AccessibilitySwitch readers(*appSide, [&](bool on) { heard.push_back(on); });
    ASSERT_TRUE(processUntil(10, [&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<bool>{false});

    auto set = [&](const char* half, bool on) {
        bus.run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", std::string("string:") + half,
                 std::string("variant:boolean:") + (on ? "true" : "false")});
    };
    const struct Step {
        const char* half;
        bool on;
        std::vector<bool> heard;
    } steps[] = {
        {"IsEnabled", true, {false, true}},              // a reader starts: the desktop turns it on
        {"ScreenReaderEnabled", true, {false, true}},    // on already
        {"IsEnabled", false, {false, true}},             // the other half still on
        {"ScreenReaderEnabled", false, {false, true, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.half) + (step.on ? " on" : " off"));
        set(step.half, step.on);
        // A change is waited for; one that should not come shows in the next step's list.
        if (step.heard.size() > heard.size()) processUntil(10, [&] { return heard.size() >= step.heard.size(); });
        EXPECT_EQ(heard, step.heard);
        EXPECT_EQ(readers.enabled(), std::optional<bool>(step.heard.back()));
    }
}

TEST(Appearance, APortalThatNeverAnswersHoldsNothingUp) {
    PrivateBus bus;
    if (bus.unavailable()) VANTREL_SKIP_BECAUSE(*bus.unavailable());
    Connection portalSide(bus, "portal");
    StandInPortal portal(*portalSide);
    portal.answer = StandInPortal::Answer::never;
    Connection appSide(bus, "application");
    int changes = 0;
    AppearancePortal appearance(*appSide, [&] { ++changes; });
    ASSERT_TRUE(processUntil(10, [&] { return portal.reads == 1; }));
    EXPECT_FALSE(appearance.dark());
    // What it announces meanwhile is followed; the late answer will not undo it. The bus may
    // register the subscription after the call it was made before: announced until heard.
    // Announced from a process of its own, as a portal is.
    EXPECT_TRUE(processUntil(10, [&] {
        bus.run({"gdbus", "emit", "--session", "--object-path", portalPath.toStdString(), "--signal",
                 "org.freedesktop.portal.Settings.SettingChanged", "org.freedesktop.appearance", "color-scheme",
                 "<uint32 1>"});
        return appearance.dark() == std::optional<bool>(true);
    }));
    EXPECT_EQ(changes, 1);
}

TEST(Appearance, TheRealPortalReadsTheChoiceFromDconf) {
    for (const char* program : {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk",
                                "/usr/libexec/dconf-service", "/usr/bin/gsettings"})
        if (access(program, X_OK) != 0) VANTREL_SKIP() << program << " is not installed";
    ScratchSession session;
    VirtualDisplay display;  // the GTK backend needs a display
    if (display.unavailable()) VANTREL_SKIP_BECAUSE(*display.unavailable());
    // The GTK backend serves GNOME sessions.
    ScopedVariable desktop("XDG_CURRENT_DESKTOP", "GNOME");
    // Without a choice in the portal, the GTK theme's dark variant stands.
    ScopedVariable theme("GTK_THEME", "Adwaita:dark");
    PrivateBus bus({"org.freedesktop.portal.Desktop.service", "org.freedesktop.impl.portal.desktop.gtk.service",
                    "ca.desrt.dconf.service"});
    if (bus.unavailable()) VANTREL_SKIP_BECAUSE(*bus.unavailable());
    auto choose = [&](const char* scheme) {
        int status = -1;
        bus.run({"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", scheme}, &status);
        return status == 0;
    };
    if (!choose("prefer-dark")) VANTREL_SKIP() << "gsettings cannot write through dconf here";
    Connection appSide(bus, "application");
    {
        QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), portalPath,
                                                           portalInterface, QStringLiteral("Read"));
        ping << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        const QDBusMessage answer = appSide->call(ping, QDBus::Block, static_cast<int>(serviceStartSeconds * 1000));
        if (answer.type() != QDBusMessage::ReplyMessage)
            VANTREL_SKIP() << "xdg-desktop-portal did not start: " << answer.errorMessage().toStdString();
    }
    RunningCopy copy(true, [&](shell::AppDelegate& delegate) { delegate.sessionBus = [&] { return *appSide; }; });
    ASSERT_TRUE(processUntil(10, [&] { return copy->popoverShown(); }));
    EXPECT_TRUE(processUntil(10, [&] { return showsAppearance(*copy, true); }));
    struct Step {
        const char* scheme;
        bool dark;
    };
    for (const Step& step : {Step{"prefer-light", false}, Step{"default", true}, Step{"prefer-light", false},
                             Step{"prefer-dark", true}}) {
        ASSERT_TRUE(choose(step.scheme));
        EXPECT_TRUE(processUntil(10, [&] { return showsAppearance(*copy, step.dark); }))
            << step.scheme << ": appearance " << copy->darkAppearance() << ", panel "
            << views::isDark(copy->panelWindow()->palette());
    }
}

// A notification server that takes every call and never answers.
class SilentServer final : public QDBusVirtualObject {
public:
    int calls = 0;
    explicit SilentServer(QDBusConnection& bus) {
        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++calls;
        return true;
    }
};

TEST(Notifications, NoServerOrASilentOneCostsNothingButTheNotification) {
    PrivateBus bus;
    if (bus.unavailable()) VANTREL_SKIP_BECAUSE(*bus.unavailable());
    Connection appSide(bus, "application");
    DesktopNotifications none(*appSide, "Vantrel", "vantrel", [](const std::string&) {});
    none.post("A can be removed safely.", "", "a");
    none.post("B", "Blocked by tar", "b");
    EXPECT_TRUE(processUntil(10, [&] { return none.pendingCalls() == 0; })) << "no server: failed at once";

    Connection serverSide(bus, "server");
    SilentServer silent(*serverSide);
    DesktopNotifications unanswered(*appSide, "Vantrel", "vantrel", [](const std::string&) {});
    unanswered.post("A can be removed safely.", "", "a");
    ASSERT_TRUE(processUntil(10, [&] { return silent.calls == 1; }));
    EXPECT_EQ(unanswered.pendingCalls(), 1) << "waited for on the event loop, not here";
}

// dunst, on the test's display and bus; nothing when it cannot start.
std::optional<std::string> startDunst(PrivateBus& bus, Connection& watcher) {
    if (access("/usr/bin/dunst", X_OK) != 0 || access("/usr/bin/dunstctl", X_OK) != 0) return "dunst is not installed";
    // Markup read in bodies, as most servers do: the body must come escaped.
    const std::string config = bus.folder() + "/dunstrc";
    std::ofstream(config) << "[global]\n    markup = full\n";
    if (bus.start({"/usr/bin/dunst", "-config", config}) <= 0) return "dunst could not be started";
    const bool up = processUntil(20, [&] {
        return watcher->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    });
    return up ? std::nullopt : std::optional<std::string>("dunst did not take the notification service");
}

// What dunst was given, once it has closed everything it shows.
nlohmann::json dunstHistory(PrivateBus& bus) {
    bus.run({"dunstctl", "close-all"});
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto history = nlohmann::json::parse(bus.run({"dunstctl", "history"}), nullptr, false);
        if (!history.is_discarded() && bus.run({"dunstctl", "count", "displayed"}).find('0') != std::string::npos)
            return history["data"][0];
        processUntil(0.05, [] { return false; });
    }
    return nlohmann::json::array();
}

int displayed(PrivateBus& bus) { return std::atoi(bus.run({"dunstctl", "count", "displayed"}).c_str()); }

TEST(Notifications, TheRealServerShowsThemLiterallyAndAClickOpensTheDrive) {
    ScratchSession session;
    VirtualDisplay display;
    if (display.unavailable()) VANTREL_SKIP_BECAUSE(*display.unavailable());
    PrivateBus bus;
    if (bus.unavailable()) VANTREL_SKIP_BECAUSE(*bus.unavailable());
    Connection appSide(bus, "application");
    if (const auto why = startDunst(bus, appSide)) VANTREL_SKIP_BECAUSE(*why);

    RunningCopy copy(true, [&](shell::AppDelegate& delegate) { delegate.sessionBus = [&] { return *appSide; }; });
    ASSERT_TRUE(processUntil(10, [&] { return copy->popoverShown(); }));
    AppModel& model = copy->appModel();
    ASSERT_FALSE(model.drives().empty());
    const Drive drive = model.drives().front();
    const OperationOutcome refused{OperationOutcome::Kind::waitedEjection,
                                   {{drive.id(), "<b>Cam & Co</b>", false, "Blocked by <tar> & \"co\""}}};

    // Nothing while the panel shows it.
    model.onOutcome(refused);
    processUntil(1, [] { return false; });
    EXPECT_EQ(displayed(bus), 0);

    copy->togglePopover();
    ASSERT_FALSE(copy->popoverShown());
    model.onOutcome(refused);
    ASSERT_TRUE(processUntil(20, [&] { return displayed(bus) == 1; }));

    // A click on it (dunst's default action) opens the panel on that drive.
    bus.run({"dunstctl", "action", "0"});
    EXPECT_TRUE(processUntil(20, [&] { return copy->popoverShown(); }));

    copy->togglePopover();
    const std::string name = "A\xC3\xA9 can be removed safely.";
    model.onOutcome(OperationOutcome{OperationOutcome::Kind::ejection, {{"gone", "A", true, name}}});
    ASSERT_TRUE(processUntil(20, [&] { return displayed(bus) == 2; })) << "one per outcome, none repeated";

    const nlohmann::json history = dunstHistory(bus);
    ASSERT_EQ(history.size(), 2u) << history.dump();
    std::map<std::string, nlohmann::json> bySummary;
    for (const auto& entry : history) bySummary[entry["summary"]["data"].get<std::string>()] = entry;
    ASSERT_EQ(bySummary.count("<b>Cam & Co</b>"), 1u) << history.dump();
    ASSERT_EQ(bySummary.count(name), 1u) << history.dump();
    const auto& blocked = bySummary["<b>Cam & Co</b>"];
    // dunst reads markup in the body, so the body came escaped: shown as written.
    EXPECT_EQ(blocked["body"]["data"], "Blocked by &lt;tar&gt; &amp; &quot;co&quot;");
    EXPECT_EQ(blocked["appname"]["data"], "Vantrel");
    EXPECT_EQ(blocked["default_action_name"]["data"], "default");
    EXPECT_EQ(bySummary[name]["body"]["data"], "");
    std::printf("dunst received: %s\n", history.dump().c_str());
}

// The screen as xwd writes it (ZPixmap, 32 bits a pixel); null otherwise.
QImage readXwd(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.size() < 100) return {};
    auto field = [&](int index) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.data() + index * 4);
        return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
    };
    const std::uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5),
                        byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const std::size_t start = headerSize + colours * 12;
    // Xvfb at depth 24 keeps four bytes a pixel, whatever bits it reports.
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || bytesPerLine < width * 4 ||
        data.size() < start + std::size_t(bytesPerLine) * height) {
        std::fprintf(stderr, "xwd: format %u, %u bits a pixel, %zu bytes, %zu needed\n", format, bitsPerPixel,
                     data.size(), start + std::size_t(bytesPerLine) * height);
        return {};
    }
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data() + start + y * bytesPerLine + x * 4);
            const std::uint32_t value = byteOrder == 0 ? (std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0])
                                                       : (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
            image.setPixel(int(x), int(y), 0xff000000u | (value & 0xffffffu));
        }
    return image;
}

// Trayer's window: its id and width.
std::optional<std::pair<std::string, int>> trayerPanel() {
    const CommandResult info = CommandRunner::run("/usr/bin/xwininfo", {"-name", "panel"}, 10);
    if (info.status != 0) return std::nullopt;
    const std::string text(info.output.begin(), info.output.end());
    const std::size_t id = text.find("Window id: "), width = text.find("Width:");
    if (id == std::string::npos || width == std::string::npos) return std::nullopt;
    const std::size_t start = id + std::strlen("Window id: ");
    return std::pair{text.substr(start, text.find(' ', start) - start), std::atoi(text.c_str() + width + 6)};
}

// The icon as an XEmbed tray shows it: trayer's window (its bar tinted black
// and then white) grabbed with xwd. The bar's colour is the window's corner;
// the pixels that differ from it are the icon, and their mean luminance is
// set against the bar's.
TEST(TrayIcon, ReadsOnTrayersBlackAndWhiteBar) {
    if (access("/usr/bin/xwd", X_OK) != 0) VANTREL_SKIP() << "xwd is not installed";
    struct Case {
        const char* tint;
        const char* theme;  // the desktop's appearance, whatever the bar's colour
    };
    for (const Case& c : {Case{"0x000000", "Adwaita:dark"}, Case{"0x000000", "Adwaita"}, Case{"0xffffff", "Adwaita:dark"},
                          Case{"0xffffff", "Adwaita"}}) {
        const std::string tint = c.tint;
        ScratchSession session;
        VirtualDisplay display({"--transparent", "true", "--alpha", "0", "--tint", tint});
        if (display.unavailable()) VANTREL_SKIP_BECAUSE(*display.unavailable());
        PrivateBus bus;  // no tray host on it: the icon is an XEmbed window
        if (bus.unavailable()) VANTREL_SKIP_BECAUSE(*bus.unavailable());
        ScopedVariable theme("GTK_THEME", c.theme);
        ASSERT_GT(bus.start({programPath(), "--preview"}), 0);
        std::optional<std::pair<std::string, int>> panel;
        ASSERT_TRUE(processUntil(30, [&] {
            panel = trayerPanel();
            return panel && panel->second >= 16;
        })) << "the icon never reached the tray";
        processUntil(2, [] { return false; });  // drawn
        const std::string grab = session.folder() + "/tray.xwd";
        ASSERT_EQ(CommandRunner::run("/bin/sh", {"-c", "exec /usr/bin/xwd -silent -id \"$1\" > \"$0\"", grab,
                                                 panel->first}, 20).status, 0);
        const QImage tray = readXwd(grab);
        ASSERT_FALSE(tray.isNull()) << std::filesystem::file_size(grab) << " bytes from xwd";
        const QColor bar = tray.pixelColor(0, 0);
        double sum = 0;
        int ink = 0;
        for (int y = 0; y < tray.height(); ++y)
            for (int x = 0; x < tray.width(); ++x) {
                const QColor colour = tray.pixelColor(x, y);
                if (std::abs(luminance(colour) - luminance(bar)) < 0.02) continue;
                sum += luminance(colour);
                ++ink;
            }
        ASSERT_GT(ink, 20) << "no icon on the " << tint << " bar";
        const double ratio = contrastRatio(sum / ink, luminance(bar));
        std::printf("trayer, tint %s (bar %s), theme %s: the icon's %d pixels at %.2f:1\n", c.tint,
                    bar.name().toLatin1().constData(), c.theme, ink, ratio);
        EXPECT_GE(ratio, 3.0) << c.tint << " " << c.theme;
        if (const char* keep = std::getenv("VANTREL_KEEP_GRABS"))
            tray.save(QString::fromStdString(std::string(keep) + "/trayer-" + tint + "-" + c.theme + ".png"));
    }
}

// X11: a process's top-level windows, found by the pid their toolkit wrote.
class X11Windows {
public:
    X11Windows() {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~X11Windows() { xcb_disconnect(connection); }
    bool ready() const { return root != 0; }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    }
    // A mapped top-level window with `property` set as given.
    xcb_window_t window(xcb_atom_t type, std::uint8_t format, const void* data, std::uint32_t count, bool mapped = true) {
        const xcb_window_t id = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), type, format, count, data);
        if (mapped) xcb_map_window(connection, id);
        xcb_aux_sync();
        return id;
    }
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
    // Stands in for a window manager: requests to it arrive here.
    bool manage() {
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        auto* error = xcb_request_check(connection,
                                        xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask));
        std::free(error);
        return error == nullptr;
    }
    // The window the next activation request is for.
    std::optional<xcb_window_t> activationRequest() {
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::optional<xcb_window_t> window;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == active && message->data.data32[0] == 2) window = message->window;
            }
            std::free(event);
            if (window) return window;
        }
        return std::nullopt;
    }

    xcb_connection_t* connection;
    xcb_window_t root = 0;
};

// A child process that sleeps, ended by its pid; as another user when asked.
class Sleeper {
public:
    explicit Sleeper(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) pid = -1;
    }
    ~Sleeper() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
};

// Whether `pid` runs as `uid`, once it has switched to it (setpriv starts as
// the caller and switches before it runs the program).
bool runsAs(pid_t pid, uid_t uid) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Uid:", 0) == 0 && std::stoul(line.substr(4)) == uid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The children of `parent`, once it has started one.
std::optional<pid_t> childOf(pid_t parent) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        pid_t child = 0;
        if (children >> child) return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(ShowTheProcess, TheWindowOfTheProcessOrItsLauncherIsActivatedAndGarbageIsIgnored) {
    ScratchSession session;
    VirtualDisplay display;
    if (display.unavailable()) VANTREL_SKIP_BECAUSE(*display.unavailable());
    X11Windows x;
    ASSERT_TRUE(x.ready());
    Sleeper program({"/bin/sleep", "60"});
    // A launcher that waits for the program it started.
    Sleeper launcher({"/bin/sh", "-c", "/bin/sleep 60 & wait"});
    Sleeper stranger({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sleep", "60"});
    const auto wrapped = childOf(launcher.pid);
    ASSERT_TRUE(wrapped);
    if (stranger.pid > 0 && getuid() != 65534) {
        ASSERT_TRUE(runsAs(stranger.pid, 65534));
    }
    struct EndChild {
        pid_t pid;
        ~EndChild() { kill(pid, SIGKILL); }
    } endChild{*wrapped};
    ASSERT_GT(program.pid, 0);

    auto pid = [](pid_t p) { return static_cast<std::uint32_t>(p); };
    const std::uint32_t own = pid(program.pid), launcherPid = pid(launcher.pid), strangerPid = pid(stranger.pid);
    const std::uint32_t two[] = {own, own};
    const char text[] = "1234";
    const std::uint16_t shorts[] = {static_cast<std::uint16_t>(own), 0};
    // Garbage first, so that only a careful reading finds the real one.
    x.window(XCB_ATOM_STRING, 8, text, 4);
    x.window(XCB_ATOM_CARDINAL, 16, shorts, 2);
    x.window(XCB_ATOM_CARDINAL, 32, two, 2);
    x.window(XCB_ATOM_CARDINAL, 32, &own, 1, false);  // never shown
    const xcb_window_t shown = x.window(XCB_ATOM_CARDINAL, 32, &own, 1);
    const xcb_window_t launcherWindow = x.window(XCB_ATOM_CARDINAL, 32, &launcherPid, 1);
    if (stranger.pid > 0 && getuid() != 65534) x.window(XCB_ATOM_CARDINAL, 32, &strangerPid, 1);

    const auto desktop = x11::Desktop::open();
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->windowsOf(program.pid), std::vector<std::uint32_t>{shown});

    DesktopWorkspace workspace(std::getenv("DISPLAY"));
    EXPECT_TRUE(workspace.activatesApplications());
    EXPECT_EQ(workspace.runningApplication(program.pid), ActivationPolicy::regular);
    EXPECT_EQ(workspace.runningApplication(*wrapped), ActivationPolicy::regular) << "through its launcher";
    EXPECT_FALSE(workspace.runningApplication(stranger.pid)) << "another user's process";
    EXPECT_FALSE(workspace.activate(stranger.pid));
    EXPECT_FALSE(workspace.runningApplication(getpid())) << "no window of its own here";
    EXPECT_FALSE(workspace.runningApplication(999999999));

    ASSERT_TRUE(x.manage());
    ASSERT_TRUE(workspace.activate(program.pid));
    EXPECT_EQ(x.activationRequest(), shown);
    ASSERT_TRUE(workspace.activate(*wrapped));
    EXPECT_EQ(x.activationRequest(), launcherWindow);

    // Where the application does not run on X11 (Wayland, off screen) there is no such action.
    EXPECT_FALSE(DesktopWorkspace().activatesApplications());
}

}  // namespace
}  // namespace vantrel::testing
