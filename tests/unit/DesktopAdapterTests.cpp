// The desktop adapters on a real Qt event loop: the model's tasks run on it,
// blocking calls leave its thread, time counts on the boot-time clock; the
// trash is found only in the freedesktop layout; preferences keep their keys.

#include "platform/linux/BoottimeClock.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/QtMainExecutor.h"
#include "platform/linux/SettingsDefaults.h"
#include "runtime/Task.h"
#include "runtime/ThreadWorkers.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace vantrel
