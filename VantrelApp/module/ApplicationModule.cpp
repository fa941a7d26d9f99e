// The application part of the program, loaded only when it runs as the
// application, so that the command-line modes never pay for the window system.
#include "module/ApplicationModule.h"

#include "shell/AppDelegate.h"
#include "shell/DesktopEnvironment.h"
#include "platform/linux/AccessibilitySwitch.h"
#include "platform/linux/InstanceChannel.h"
#include "platform/linux/WaylandBuffers.h"
#include "startup/StartupOptions.h"
#include "text/L10n.h"
#include "views/AccessibleValue.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// This copy serves the single-instance channel, or hands the launch to the
// copy that does; a launch with a snapshot, the UI check or --ui-preview
// never hands itself over.
struct Channel {
    std::unique_ptr<vantrel::instance::Server> server;
    bool handedOver = false;
};

Channel openChannel(const vantrel::StartupOptions& options) {
    Channel channel;
    if (options.snapshot) return channel;
    const auto folder = vantrel::instance::channelFolder();
    if (!folder) return channel;
    if (!options.singleInstance) {
        channel.server = vantrel::instance::Server::claim(*folder);
        return channel;
    }
    vantrel::instance::Retry retry;
    retry.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    auto claim = vantrel::instance::claimOrSignal(*folder, retry);
    channel.server = std::move(claim.server);
    channel.handedOver = claim.signalled;
    return channel;
}

// The end of a session (SIGTERM, SIGHUP) or Ctrl+C ends the event loop, so
// the application shuts down in order instead of dying mid-step.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

std::unique_ptr<QSocketNotifier> quitOnTerminationSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char bytes[16];
        while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    return notifier;
}

QtMessageHandler previousHandler = nullptr;

void platformFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previousHandler) previousHandler(type, context, message);
        else std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    std::string where;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        if (!where.empty()) where += ", ";
        where += std::string(name) + "=" + value;
    }
    if (where.empty()) where = "no DISPLAY";
    std::fprintf(stderr, "%s\n", vantrel::L10n::text("app.displayFailed", {where}).c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

extern "C" int vantrel_application_main(int argc, char** argv) {
    using namespace vantrel;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const StartupOptions options = StartupOptions::from(arguments);
    Channel channel = openChannel(options);
    if (channel.handedOver) return 0;
    if (options.snapshot) {
        // Snapshots are drawn off screen, two pixels to the point, whatever display there is.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_SCALE_FACTOR", "2");
    }
    // Qt aborts when no platform plugin can open a display (a DISPLAY that
    // does not answer, a platform that is not there): the program says why
    // and ends instead.
    // A screen reader may start at any time after the panel: the bridge to
    // it is kept ready whenever the desktop has an accessibility bus.
    const bool followReaders = !options.snapshot && AccessibilitySwitch::keepBridgeConnected();
    drawWithSharedMemoryOnly();
    previousHandler = qInstallMessageHandler(platformFailure);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    quietSharedMemoryChoice();
    std::unique_ptr<AccessibilitySwitch> readers;
    if (followReaders && QDBusConnection::sessionBus().isConnected()) {
        views::setReadersListening(false);
        readers = std::make_unique<AccessibilitySwitch>(QDBusConnection::sessionBus(),
                                                        [](bool on) { views::setReadersListening(on); });
    }
    QApplication::setApplicationName(QStringLiteral("vantrel"));
    QApplication::setApplicationDisplayName(QString::fromStdString(L10n::appName()));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const auto termination = quitOnTerminationSignals();

    QObject mainContext;
    shell::DesktopEnvironment environment(&mainContext, options.snapshot.has_value());
    shell::AppDelegate delegate(options.snapshot, options.preview, options.uiCheck, options.lightSnapshot,
                                options.snapshotScene, environment.modelEnvironment());
    delegate.claimChannel = [&channel] { return std::move(channel.server); };
    if (options.regularActivation) delegate.useRegularActivation();
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    environment.close();
    // A worker may still be inside a blocking call (a scan, a drive that
    // stopped answering) and will report to the environment's executor
    // when it ends, through the ports. Nothing may be torn down under
    // it, neither this environment nor the program's statics: the
    // process ends here, once what it printed is out.
    std::fflush(nullptr);
    std::_Exit(status);
}
