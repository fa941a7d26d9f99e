#include "platform/linux/MountTableWatcher.h"

#include "platform/linux/KernelEvents.h"

#include <QSocketNotifier>

namespace vantrel::shell {

MountTableWatcher::MountTableWatcher(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), events_(std::make_unique<MountTableEvents>()) {
    if (events_->fd() < 0) return;
    // Only the exceptional condition: the file is always readable, and a
    // read notifier would fire at every turn of the loop.
    notifier_ = new QSocketNotifier(events_->fd(), QSocketNotifier::Exception, this);
    // A burst of changes before the loop turns again is one call.
    connect(notifier_, &QSocketNotifier::activated, this, [this] { changed_.request(); });
}

MountTableWatcher::~MountTableWatcher() {
    delete notifier_;  // before the descriptor it watches goes
}

}  // namespace vantrel::shell
