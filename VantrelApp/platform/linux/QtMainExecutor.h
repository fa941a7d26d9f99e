#pragma once
#include "runtime/MainExecutor.h"

#include <mutex>

class QObject;

namespace vantrel {

// The Qt event loop as the model's main thread: jobs arrive as queued calls
// on an object that lives there.
class QtMainExecutor final : public MainExecutor {
public:
    // `context` lives on the main thread for as long as jobs may be posted.
    explicit QtMainExecutor(QObject* context) : context(context) {}
    void post(std::function<void()> job) override;
    // From now on jobs are dropped: the event loop is going away, and a
    // worker that finishes late must not reach into it.
    void close();

private:
    QObject* context;
    std::mutex mutex;
    bool closed = false;
};

}  // namespace vantrel
