#pragma once
#include "support/CoalescedCall.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vantrel {
class MountTableEvents;
}

namespace vantrel::shell {

// Calls `changed` on the main thread after the mount table of this mount
// namespace changed: something was mounted, unmounted or moved. The kernel
// flags such a change on an open mountinfo file as an exceptional condition
// (POLLPRI); no timer asks.
class MountTableWatcher : public QObject {
    Q_OBJECT
public:
    explicit MountTableWatcher(std::function<void()> changed, QObject* parent = nullptr);
    ~MountTableWatcher() override;
    MountTableWatcher(const MountTableWatcher&) = delete;
    MountTableWatcher& operator=(const MountTableWatcher&) = delete;

    // False when the mount table could not be opened; nothing is watched then.
    bool isActive() const { return notifier_ != nullptr; }

private:
    CoalescedCall changed_;
    std::unique_ptr<MountTableEvents> events_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vantrel::shell
