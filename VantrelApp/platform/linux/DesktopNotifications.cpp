/*
 * Posts notifications through asynchronous Notify calls. shown_ maps each id the server returns to
 * its subject so a click can be reported, and provisional notifications are tracked by subject so
 * a later post or a withdraw can replace or close them. The first body waits in waiting_ for one
 * GetCapabilities answer, which decides whether bodies are HTML-escaped. pending_ counts each call
 * whose watcher has not finished.
 */
#include "platform/linux/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

#include <utility>

namespace vantrel {
namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName, QString appIcon,
                                           std::function<void(const std::string&)> opened, QObject* parent,
                                           int capabilitiesLimit)
    : QObject(parent),
      bus_(std::move(bus)),
      appName_(std::move(appName)),
      appIcon_(std::move(appIcon)),
      opened_(std::move(opened)),
      capabilitiesLimit_(capabilitiesLimit) {
    // Without a connection nothing is subscribed and post returns at once, so no notification is
    // ever sent or tracked.
    if (!bus_.isConnected()) return;
    bus_.connect(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifications::post(const QString& summary, const QString& body, const std::string& subject,
                                bool provisional) {
    if (!bus_.isConnected()) return;
    Notification notification{summary, body, subject, provisional};
    // markup_ != false is true while markup_ is still empty, so a post with no body goes out at
    // once with escaping on, which leaves an empty body unchanged.
    if (markup_.has_value() || body.isEmpty()) {
        send(notification, markup_ != false);
        return;
    }
    waiting_.push_back(std::move(notification));
    // Only the first waiting notification sends the question; later ones join the same answer.
    if (waiting_.size() == 1) askCapabilities();
}

void DesktopNotifications::send(const Notification& notification, bool escapeBody) {
    QDBusMessage notify = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vantrel"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // A provisional notification about the subject gives its place to this one.
    uint replaces = 0;
    // Example: a provisional about "x" shown as id 7, followed by a post about "x", sends Notify
    // with replaces 7 and drops the entry; if the provisional has no id yet, "x" is marked
    // superseded and that one is closed when its id arrives.
    if (const auto shown = provisional_.find(notification.subject); shown != provisional_.end()) {
        replaces = shown->second;
        provisional_.erase(shown);
    } else if (provisionalOnTheirWay_.count(notification.subject)) {
        superseded_.insert(notification.subject);
    }
    if (notification.provisional) {
        // The subject counts as on its way until this call's watcher finishes.
        provisionalOnTheirWay_.insert(notification.subject);
        superseded_.erase(notification.subject);
    }
    // Notify's arguments in order: app name, id to replace (0 for none), icon, summary, body,
    // actions as key and label pairs, hints, and an expiry of -1 for the server's default.
    notify << appName_ << replaces << appIcon_ << notification.summary
           << (escapeBody ? notification.body.toHtmlEscaped() : notification.body)
           << QStringList{defaultAction, appName_} << hints << int(-1);
    ++pending_;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(notify, callLimitMilliseconds), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, subject = notification.subject, provisional = notification.provisional](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                --pending_;
                // Erased on any outcome, error or timeout included, so a later withdraw no longer
                // waits for this answer.
                if (provisional) provisionalOnTheirWay_.erase(subject);
                const QDBusMessage reply = done->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return;
                const QVariant id = reply.arguments().front();
                // An id of zero or of another type is not recorded, so clicks on it are not
                // reported.
                if (id.metaType() != QMetaType::fromType<uint>() || id.toUInt() == 0) return;
                // Kept for click lookup until the server reports the notification closed.
                shown_[id.toUInt()] = subject;
                if (!provisional) return;
                // What came after it while it was on its way has the last word.
                if (superseded_.erase(subject))
                    close(id.toUInt());
                else
                    provisional_[subject] = id.toUInt();
            });
}

// Whether the body may carry markup is asked once, just before the first
// body is sent; what is posted meanwhile waits for the same answer.
void DesktopNotifications::askCapabilities() {
    QDBusMessage ask = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("GetCapabilities"));
    ++pending_;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(ask, capabilitiesLimit_), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        --pending_;
        const QDBusMessage reply = done->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
            const QStringList capabilities =
                reply.arguments().size() == 1 ? reply.arguments().front().toStringList() : QStringList();
            // A reply with an unexpected argument count counts as an empty list, so bodies are
            // sent with markup_ set to false.
            markup_ = capabilities.contains(QStringLiteral("body-markup"));
        }
        // A server that did not answer in time still gets what waited, as
        // plain text, which the standard asks of a server that never said it
        // reads markup. Nothing is remembered: the next body asks again.
        const bool escape = markup_.value_or(false);
        // waiting_ is emptied before the loop, so the next body finds it empty and asks again if
        // markup_ is still unknown.
        for (const Notification& notification : std::exchange(waiting_, {})) send(notification, escape);
    });
}

void DesktopNotifications::withdraw(const std::string& subject) {
    // Shown: closed now. Still on its way: marked, so it is closed once its id arrives. Otherwise
    // nothing happens.
    if (const auto shown = provisional_.find(subject); shown != provisional_.end()) {
        const uint id = shown->second;
        provisional_.erase(shown);
        close(id);
    } else if (provisionalOnTheirWay_.count(subject)) {
        superseded_.insert(subject);
    }
}

void DesktopNotifications::close(uint id) {
    QDBusMessage message = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                          notificationsInterface, QStringLiteral("CloseNotification"));
    message << id;
    ++pending_;
    // The reply carries nothing that is used; the watcher only keeps pending_ correct.
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message, callLimitMilliseconds), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        --pending_;
    });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    const auto found = shown_.find(id);
    // Only the default action of a notification this object recorded reaches opened_.
    if (found == shown_.end() || action != defaultAction) return;
    // Copied out of the map, so the callback may change shown_ without leaving this reference
    // dangling.
    const std::string subject = found->second;
    if (opened_) opened_(subject);
}

void DesktopNotifications::notificationClosed(uint id, uint) {
    shown_.erase(id);
    // A provisional entry with that id goes too, so a later post about its subject replaces
    // nothing.
    std::erase_if(provisional_, [&](const auto& entry) { return entry.second == id; });
}

}  // namespace vantrel
