/*
 * Wraps udev's event source in a Qt socket notifier. Each time its descriptor turns readable the
 * pending events are drained, and the change callback is requested only when drain reports that
 * something arrived.
 */
#include "platform/linux/UdevMonitor.h"

#include "platform/linux/KernelEvents.h"

#include <QSocketNotifier>

namespace vantrel::shell {

UdevMonitor::UdevMonitor(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), events_(std::make_unique<UdevEvents>()) {
    start();
}

UdevMonitor::UdevMonitor(std::function<void()> changed, const std::string& controlSocket, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), events_(std::make_unique<UdevEvents>(controlSocket)) {
    start();
}

void UdevMonitor::start() {
    // A negative descriptor means there is no event source, so notifier_ stays null and isActive
    // reports false.
    if (events_->fd() < 0) return;
    notifier_ = new QSocketNotifier(events_->fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (events_->drain()) changed_.request();
    });
}

UdevMonitor::~UdevMonitor() {
    delete notifier_;  // before the socket it watches goes
}

}  // namespace vantrel::shell
