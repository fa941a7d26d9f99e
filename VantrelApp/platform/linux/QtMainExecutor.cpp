#include "platform/linux/QtMainExecutor.h"

#include <QMetaObject>
#include <QObject>

namespace vantrel {

void QtMainExecutor::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        if (!closed) {
            QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
            return;
        }
    }
    // Dropped outside the lock: dropping may end a task, and that may post.
    job = nullptr;
}

void QtMainExecutor::close() {
    std::lock_guard lock(mutex);
    closed = true;
}

}  // namespace vantrel
