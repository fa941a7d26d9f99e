#include "platform/linux/InstanceListener.h"

#include <QSocketNotifier>
#include <QTimer>

namespace vantrel::shell {

InstanceListener::InstanceListener(std::unique_ptr<instance::Server> server, std::function<void()> opened,
                                   QObject* parent, std::chrono::milliseconds idleLimit)
    : QObject(parent), server_(std::move(server)), opened_(std::move(opened)), idleLimit_(idleLimit) {
    if (!server_) return;
    listening_ = new QSocketNotifier(server_->listeningSocket(), QSocketNotifier::Read, this);
    connect(listening_, &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
}

InstanceListener::~InstanceListener() {
    // The notifiers go before the server closes the descriptors they watch.
    for (auto& [fd, watch] : connections_) delete watch.notifier;
    connections_.clear();
    delete listening_;
}

void InstanceListener::acceptWaiting() {
    for (const int fd : server_->accept()) {
        Watch watch{new QSocketNotifier(fd, QSocketNotifier::Read, this), new QTimer(this)};
        connect(watch.notifier, &QSocketNotifier::activated, this, [this, fd] { readable(fd); });
        watch.idle->setSingleShot(true);
        connect(watch.idle, &QTimer::timeout, this, [this, fd] { drop(fd); });
        watch.idle->start(idleLimit_);
        connections_.emplace(fd, watch);
        // The message is usually there already.
        readable(fd);
    }
    if (server_->starved()) {
        listening_->setEnabled(false);
        QTimer::singleShot(std::chrono::seconds(1), this, [this] { listening_->setEnabled(true); });
    }
}

void InstanceListener::readable(int connection) {
    if (!connections_.contains(connection)) return;
    const auto reading = server_->read(connection);
    if (reading == instance::Server::Reading::incomplete) return;
    drop(connection);
    // Last: what it runs may be long, and the connection is settled already.
    if (reading == instance::Server::Reading::message && opened_) opened_();
}

void InstanceListener::drop(int connection) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    // Unhooked from the event loop before the descriptor is closed and its
    // number can be reused; deleted later, since this may run inside their signals.
    it->second.notifier->setEnabled(false);
    it->second.idle->stop();
    it->second.notifier->deleteLater();
    it->second.idle->deleteLater();
    connections_.erase(it);
    server_->close(connection);
}

}  // namespace vantrel::shell
