#pragma once
#include "platform/linux/InstanceChannel.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace vantrel::shell {

// Serves the single-instance channel on the event loop: `opened` runs on the
// main thread for each launch that handed its "open" to this copy. Nothing
// here waits on a client; one that connects and sends nothing is closed
// after `idleLimit`.
class InstanceListener : public QObject {
    Q_OBJECT
public:
    // `server` may be empty (another copy serves, or the channel could not be
    // set up): the listener then does nothing.
    InstanceListener(std::unique_ptr<instance::Server> server, std::function<void()> opened, QObject* parent = nullptr,
                     std::chrono::milliseconds idleLimit = std::chrono::seconds(2));
    ~InstanceListener() override;
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Whether this copy serves the channel.
    bool owns() const { return server_ != nullptr; }
    size_t openConnections() const { return connections_.size(); }

private:
    struct Watch {
        QSocketNotifier* notifier;
        QTimer* idle;
    };
    void acceptWaiting();
    void readable(int connection);
    void drop(int connection);

    std::unique_ptr<instance::Server> server_;
    std::function<void()> opened_;
    std::chrono::milliseconds idleLimit_;
    QSocketNotifier* listening_ = nullptr;
    std::map<int, Watch> connections_;
};

}  // namespace vantrel::shell
