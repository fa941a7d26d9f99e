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
    // A job that comes after the close is kept, never run: dropping it would
    // end its task here, on a worker thread, while the main thread shuts down.
    new std::function<void()>(std::move(job));
}

void QtMainExecutor::close() {
    std::lock_guard lock(mutex);
    closed = true;
}

}  // namespace vantrel
