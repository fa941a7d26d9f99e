#include "platform/linux/UdevMonitor.h"

#include "platform/linux/UdevLibrary.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vantrel::shell {
namespace {

constexpr const char* udevControl = "/run/udev/control";

bool relevant(const char* action) {
    if (!action) return false;
    return std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0 || std::strcmp(action, "change") == 0;
}

}  // namespace

UdevMonitor::UdevMonitor(std::function<void()> changed, QObject* parent)
    : UdevMonitor(std::move(changed), udevControl, parent) {}

UdevMonitor::UdevMonitor(std::function<void()> changed, const std::string& controlSocket, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    // Without the daemon nothing would ever arrive on udev's group.
    if (::access(controlSocket.c_str(), F_OK) != 0) return;
    const UdevLibrary* lib = UdevLibrary::get();
    if (!lib) return;
    context_ = lib->newContext();
    if (!context_) return;
    monitor_ = lib->newMonitor(context_, "udev");
    if (!monitor_ || lib->matchSubsystem(monitor_, "block", "disk") < 0 ||
        lib->matchSubsystem(monitor_, "block", "partition") < 0 || lib->enableReceiving(monitor_) < 0) {
        return;
    }
    const int fd = lib->monitorFd(monitor_);
    if (fd < 0) return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UdevMonitor::readable);
}

UdevMonitor::~UdevMonitor() {
    delete notifier_;  // before the socket it watches goes
    if (const UdevLibrary* lib = context_ ? UdevLibrary::get() : nullptr) {
        if (monitor_) lib->unrefMonitor(monitor_);
        lib->unrefContext(context_);
    }
}

void UdevMonitor::readable() {
    const UdevLibrary* lib = UdevLibrary::get();
    // Everything queued now: a disk comes with its partitions, and all of it
    // is one refresh.
    bool wanted = false;
    errno = 0;
    while (udev_device* device = lib->receiveDevice(monitor_)) {
        wanted = wanted || relevant(lib->action(device));
        lib->unrefDevice(device);
    }
    // Events were dropped for want of buffer room: some may have mattered.
    if (errno == ENOBUFS) wanted = true;
    if (wanted) changed_.request();
}

}  // namespace vantrel::shell
