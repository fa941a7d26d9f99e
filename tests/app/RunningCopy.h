#pragma once
// The running copy as the program makes it, in this process: the delegate on
// this machine's environment, launched, and shut down in the program's order.

#include "shell/AppDelegate.h"
#include "shell/DesktopEnvironment.h"
#include "views/VantrelView.h"

#include <QApplication>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel::testing {

// Runs the event loop until `ready` holds or `seconds` pass; what it waits
// for is real: mounts, a second process, the workers' listing, an ejection.
template <typename F>
bool processUntil(double seconds, F ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return ready();
}

class RunningCopy {
public:
    // `prepare` sets the delegate up before it launches.
    explicit RunningCopy(bool preview, const std::function<void(shell::AppDelegate&)>& prepare = {})
        : environment(new shell::DesktopEnvironment(&context, false)) {
        delegate = std::make_unique<shell::AppDelegate>(std::nullopt, preview, false, true, "",
                                                        environment->modelEnvironment());
        delegate->terminate = [](int) {};
        if (prepare) prepare(*delegate);
        delegate->applicationDidFinishLaunching();
    }
    ~RunningCopy() {
        delegate->applicationWillTerminate();
        environment->close();
        delegate.reset();
        // A worker still inside a call (an access scan, say) reports to the
        // executor and uses the ports when the call ends: the environment
        // goes only once none runs, and is left to the end of the process
        // otherwise, as the program leaves it.
        if (environment->waitForWorkers(std::chrono::seconds(30))) delete environment;
    }
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    shell::AppDelegate& operator*() { return *delegate; }
    shell::AppDelegate* operator->() { return delegate.get(); }

    // The panel the delegate shows, once it made one.
    views::VantrelView* panel() const {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* view = window->findChild<views::VantrelView*>()) return view;
        return nullptr;
    }

private:
    QObject context;
    shell::DesktopEnvironment* environment;
    std::unique_ptr<shell::AppDelegate> delegate;
};

}  // namespace vantrel::testing
