#pragma once
#include "support/CoalescedCall.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace vantrel {
class UdevEvents;
}

namespace vantrel::shell {

// Calls `changed` on the main thread when udev has dealt with a disk or a
// partition that was added, removed or changed (a medium put in, a loop
// device attached). Events come from udev, after its rules ran, so the
// device's record is complete by then. Where udev does not run the monitor
// stays inactive; mounts are still seen by the mount table watcher.
class UdevMonitor : public QObject {
    Q_OBJECT
public:
    explicit UdevMonitor(std::function<void()> changed, QObject* parent = nullptr);
    // With udev's control socket looked for at `controlSocket` rather than
    // where udev keeps it.
    UdevMonitor(std::function<void()> changed, const std::string& controlSocket, QObject* parent = nullptr);
    ~UdevMonitor() override;
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // Whether events are received: udev runs and libudev could be loaded.
    bool isActive() const { return notifier_ != nullptr; }

private:
    void start();

    CoalescedCall changed_;
    std::unique_ptr<UdevEvents> events_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vantrel::shell
