#pragma once
// The running copy as the program makes it, in this process: the delegate on
// this machine's environment, launched, and shut down in the program's order.

#include "shell/AppDelegate.h"
#include "shell/DesktopEnvironment.h"
#include "views/VantrelView.h"

#include <QApplication>
#include <QObject>

#include <memory>
#include <optional>

namespace vantrel::testing {

class RunningCopy {
public:
    explicit RunningCopy(bool preview) : environment(new shell::DesktopEnvironment(&context, false)) {
        delegate = std::make_unique<shell::AppDelegate>(std::nullopt, preview, false, true, "",
                                                        environment->modelEnvironment());
        delegate->terminate = [](int) {};
        delegate->applicationDidFinishLaunching();
    }
    ~RunningCopy() {
        delegate->applicationWillTerminate();
        environment->close();
        delegate.reset();
        // The environment is never destroyed, as in the program: a worker
        // still inside a call (an access scan, say) reports to its executor
        // and uses its ports when the call ends.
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
