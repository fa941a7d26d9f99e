#pragma once
#include "support/CoalescedCall.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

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
    void flagged();

    CoalescedCall changed_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vantrel::shell
