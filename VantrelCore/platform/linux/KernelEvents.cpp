#include "platform/linux/KernelEvents.h"

#include "platform/linux/UdevLibrary.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vantrel {
namespace {

bool relevant(const char* action) {
    if (!action) return false;
    return std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0 || std::strcmp(action, "change") == 0;
}

}  // namespace

MountTableEvents::MountTableEvents() { fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); }

MountTableEvents::~MountTableEvents() {
    if (fd_ >= 0) ::close(fd_);
}

UdevEvents::UdevEvents(const std::string& controlSocket) {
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
    fd_ = lib->monitorFd(monitor_);
}

UdevEvents::~UdevEvents() {
    if (const UdevLibrary* lib = context_ ? UdevLibrary::get() : nullptr) {
        if (monitor_) lib->unrefMonitor(monitor_);
        lib->unrefContext(context_);
    }
}

bool UdevEvents::drain() {
    if (fd_ < 0) return false;
    const UdevLibrary* lib = UdevLibrary::get();
    // Everything queued now: a disk comes with its partitions, and all of it
    // is one change.
    bool wanted = false;
    errno = 0;
    while (udev_device* device = lib->receiveDevice(monitor_)) {
        wanted = wanted || relevant(lib->action(device));
        lib->unrefDevice(device);
    }
    // Events were dropped for want of buffer room: some may have mattered.
    if (errno == ENOBUFS) wanted = true;
    return wanted;
}

}  // namespace vantrel
