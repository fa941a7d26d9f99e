#include "platform/linux/MountTableWatcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace vantrel::shell {

MountTableWatcher::MountTableWatcher(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    // Only the exceptional condition: the file is always readable, and a
    // read notifier would fire at every turn of the loop.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, &MountTableWatcher::flagged);
}

MountTableWatcher::~MountTableWatcher() {
    delete notifier_;  // before the descriptor it watches goes
    if (fd_ >= 0) ::close(fd_);
}

void MountTableWatcher::flagged() {
    // The kernel's poll itself records the change as seen, so the next
    // change flags the file again without anything being read or rewound.
    // A burst of changes before the loop turns again is one call.
    changed_.request();
}

}  // namespace vantrel::shell
