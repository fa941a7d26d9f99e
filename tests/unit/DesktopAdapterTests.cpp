// The desktop adapters on a real Qt event loop: the model's tasks run on it,
// blocking calls leave its thread, time counts on the boot-time clock; the
// trash is found only in the freedesktop layout; preferences keep their keys;
// notifications reach a server on a session bus of the test's own.

#include "PrivateBus.h"
#include "platform/linux/BoottimeClock.h"
#include "platform/linux/DesktopNotifications.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/QtMainExecutor.h"
#include "platform/linux/SettingsDefaults.h"
#include "runtime/Task.h"
#include "runtime/ThreadWorkers.h"
#include "Skips.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "DesktopAdapterTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Observed {
    std::thread::id workerThread;
    Clock::Duration slept{};
    bool fullSleep = false;
    bool cancelledSleepCompleted = true;
    Clock::Duration cancelledAfter{};
    bool done = false;
};

Async<void> sleeper(Runtime runtime, bool* completed) { *completed = co_await runtime.sleep(60s); }

Async<void> exercise(Runtime runtime, Observed* seen) {
    seen->workerThread = co_await runtime.work(WorkPriority::utility, [] { return std::this_thread::get_id(); });
    const auto start = runtime.clock.now();
    seen->fullSleep = co_await runtime.sleep(30ms);
    seen->slept = runtime.clock.now() - start;

    // A task asleep for a minute, cancelled: its sleep ends at once.
    const auto cancelledAt = runtime.clock.now();
    TaskHandle long_ = runtime.spawn(sleeper(runtime, &seen->cancelledSleepCompleted));
    co_await runtime.sleep(5ms);
    long_.cancel();
    co_await runtime.sleep(5ms);
    seen->cancelledAfter = runtime.clock.now() - cancelledAt;
    seen->done = true;
    QCoreApplication::quit();
}

TEST(QtRuntime, TasksRunOnTheEventLoopAndWorkLeavesIt) {
    QCoreApplication& app = application();
    QtMainExecutor main(&app);
    BoottimeClock clock;
    ThreadWorkers workers;
    const Runtime runtime{main, clock, workers};
    Observed seen;
    runtime.spawn(exercise(runtime, &seen));
    QTimer::singleShot(10s, &app, [] { QCoreApplication::quit(); });  // a fault must not hang the suite
    app.exec();

    ASSERT_TRUE(seen.done);
    EXPECT_NE(seen.workerThread, std::this_thread::get_id());
    EXPECT_TRUE(seen.fullSleep);
    EXPECT_GE(seen.slept, 30ms);
    EXPECT_FALSE(seen.cancelledSleepCompleted);
    EXPECT_LT(seen.cancelledAfter, 1s);
    main.close();
}

class TrashFolders : public ::testing::Test {
protected:
    fs::path top = fs::temp_directory_path() / ("vantrel-trash-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(top); }
    void TearDown() override { fs::remove_all(top); }
    std::optional<std::string> found() const { return DesktopWorkspace().trashFolder(top.string(), 1000); }
};

TEST_F(TrashFolders, TheFreedesktopLayoutsAndNothingElse) {
    EXPECT_EQ(found(), std::nullopt);

    // Someone else's folder, or a link named like the user's, is not the user's trash.
    fs::create_directories(top / ".Trash-1001");
    fs::create_directory_symlink("/etc", top / ".Trash-1000");
    EXPECT_EQ(found(), std::nullopt);
    fs::remove(top / ".Trash-1000");

    fs::create_directories(top / ".Trash-1000");
    EXPECT_EQ(found(), (top / ".Trash-1000").string());
    fs::create_directories(top / ".Trash-1000" / "files");
    EXPECT_EQ(found(), (top / ".Trash-1000" / "files").string());

    // A shared .Trash without the sticky bit is not trusted.
    fs::create_directories(top / ".Trash" / "1000");
    ::chmod((top / ".Trash").c_str(), 0777);
    EXPECT_EQ(found(), (top / ".Trash-1000" / "files").string());
    ::chmod((top / ".Trash").c_str(), 01777);
    EXPECT_EQ(found(), (top / ".Trash" / "1000").string());
}

TEST(Preferences, FlagsKeepTheirWholeKeys) {
    const fs::path file = fs::temp_directory_path() / ("vantrel-prefs-" + std::to_string(::getpid()) + ".conf");
    {
        SettingsDefaults store(QString::fromStdString(file.string()));
        EXPECT_EQ(store.flag("spotlight.A1B2"), std::nullopt);
        store.setFlag("spotlight.A1B2", true);
        store.setFlag("spotlight.odd/uuid", false);
    }
    SettingsDefaults reread(QString::fromStdString(file.string()));
    EXPECT_EQ(reread.flag("spotlight.A1B2"), true);
    EXPECT_EQ(reread.flag("spotlight.odd/uuid"), false);
    EXPECT_EQ(reread.flag("spotlight.odd"), std::nullopt);
    fs::remove(file);
}

// Preferences are written as every file of the program: beside the file and
// renamed over it, so a link at its name is replaced, never written through;
// flags QSettings wrote before are kept.
TEST(Preferences, WrittenBesideAndRenamedOver) {
    const fs::path root = fs::temp_directory_path() / ("vantrel-prefs-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "config/vantrel");
    const fs::path file = root / "config/vantrel/vantrel.conf", victim = root / "victim";
    {
        QSettings earlier(QString::fromStdString(victim.string()), QSettings::IniFormat);
        earlier.setValue(QStringLiteral("spotlight.EARLIER"), true);
    }
    const std::string before = [&] {
        std::ifstream in(victim);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    fs::create_symlink(victim, file);
    SettingsDefaults store(QString::fromStdString(file.string()));
    store.setFlag("spotlight.NEW", true);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    std::ifstream in(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), before);
    EXPECT_EQ(store.flag("spotlight.EARLIER"), true) << "read through the link, kept in the new file";
    EXPECT_EQ(store.flag("spotlight.NEW"), true);
    EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // Without HOME or XDG_CONFIG_HOME there is no folder to guess: nothing
    // is read, and writing says why.
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = config ? config : "";
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    SettingsDefaults nowhere;
    EXPECT_EQ(nowhere.flag("spotlight.NEW"), std::nullopt);
    EXPECT_THROW(nowhere.setFlag("spotlight.NEW", true), std::runtime_error);
    if (home) setenv("HOME", savedHome.c_str(), 1);
    if (config) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    fs::remove_all(root);
}

// Runs the event loop until `ready` holds or `seconds` have passed.
template <typename F>
bool processUntil(double seconds, F ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return ready();
}

// A connection of its own to the test's bus, closed with the test.
class BusConnection {
public:
    BusConnection(const testing::PrivateBus& bus, const QString& name)
        : name_(name), bus_(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name)) {}
    ~BusConnection() { QDBusConnection::disconnectFromBus(name_); }
    QDBusConnection& operator*() { return bus_; }

private:
    QString name_;
    QDBusConnection bus_;
};

// A notification server: it shows every notification (answering with its
// number) and answers the question of its capabilities with
// `capabilities`, or, without them, never.
class NotificationServer final : public QDBusVirtualObject {
public:
    struct Shown {
        QString summary, body;
    };
    std::vector<Shown> shown;
    int asked = 0;

    NotificationServer(QDBusConnection& bus, std::optional<QStringList> capabilities)
        : capabilities_(std::move(capabilities)) {
        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.member() == QStringLiteral("GetCapabilities")) {
            ++asked;
            if (capabilities_) bus.send(message.createReply(QVariant(*capabilities_)));
            return true;
        }
        if (message.member() == QStringLiteral("Notify")) {
            const QList<QVariant> arguments = message.arguments();
            shown.push_back(Shown{arguments.value(3).toString(), arguments.value(4).toString()});
            bus.send(message.createReply(QVariant::fromValue(uint(shown.size()))));
            return true;
        }
        return false;
    }

private:
    std::optional<QStringList> capabilities_;
};

// A body goes out whatever the server tells of markup, also when it never
// answers: escaped for a server that reads markup, as plain text otherwise,
// and after the bounded wait for one that keeps silent. Posts meanwhile
// wait for the one question; the main thread never waits for any of it.
TEST(Notifications, ABodyIsSentWhateverTheServerTellsOfMarkup) {
    application();
    const QString body = QStringLiteral("Blocked by <tar> & \"co\"");
    const QString escaped = body.toHtmlEscaped();
    const struct Case {
        const char* name;
        std::optional<QStringList> capabilities;
        QString shownBody;
        int askedForTheThird;  // a server that never answered is asked again
    } cases[] = {
        {"reads markup", QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}, escaped, 1},
        {"plain text only", QStringList{QStringLiteral("body"), QStringLiteral("actions")}, body, 1},
        {"never answers", std::nullopt, body, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivateBus bus;
        if (bus.unavailable()) VANTREL_SKIP_BECAUSE(*bus.unavailable());
        BusConnection serverSide(bus, QStringLiteral("server")), appSide(bus, QStringLiteral("application"));
        NotificationServer server(*serverSide, c.capabilities);
        // A wait of a tenth of a second stands for the program's second.
        DesktopNotifications notifications(*appSide, "Vantrel", "vantrel", [](const std::string&) {}, nullptr, 100);

        notifications.post("First", body, "a");
        notifications.post("Second", body, "b");
        EXPECT_EQ(notifications.pendingCalls(), 1) << "one question, its answer awaited on the event loop";
        bool loopTurned = false, turnedBeforeAnything = false;
        QTimer::singleShot(0, [&] {
            loopTurned = true;
            turnedBeforeAnything = server.shown.empty();
        });
        ASSERT_TRUE(processUntil(10, [&] { return server.shown.size() == 2; }));
        EXPECT_TRUE(loopTurned);
        if (!c.capabilities) {
            EXPECT_TRUE(turnedBeforeAnything) << "the loop runs while the server keeps silent";
        }
        EXPECT_EQ(server.asked, 1);
        EXPECT_EQ(server.shown[0].summary, "First");
        EXPECT_EQ(server.shown[1].summary, "Second");
        for (const auto& shown : server.shown) EXPECT_EQ(shown.body, c.shownBody) << shown.body.toStdString();

        notifications.post("Third", body, "c");
        ASSERT_TRUE(processUntil(10, [&] { return server.shown.size() == 3; }));
        EXPECT_EQ(server.asked, c.askedForTheThird);
        EXPECT_EQ(server.shown[2].body, c.shownBody);
        EXPECT_TRUE(processUntil(10, [&] { return notifications.pendingCalls() == 0; }));
    }
}

}  // namespace
}  // namespace vantrel
