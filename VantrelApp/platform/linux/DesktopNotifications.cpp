#include "platform/linux/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

namespace vantrel {
namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName, QString appIcon,
                                           std::function<void(const std::string&)> opened, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      appName_(std::move(appName)),
      appIcon_(std::move(appIcon)),
      opened_(std::move(opened)) {
    if (!bus_.isConnected()) return;
    bus_.connect(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifications::post(const QString& summary, const QString& body, const std::string& subject) {
    if (!bus_.isConnected()) return;
    auto send = [this, summary, body, subject] {
        QDBusMessage notify = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vantrel"));
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
        notify << appName_ << uint(0) << appIcon_ << summary << (markup_ == false ? body : body.toHtmlEscaped())
               << QStringList{defaultAction, appName_} << hints << int(-1);
        ++pending_;
        auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(notify, callLimitMilliseconds), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this, subject](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            --pending_;
            const QDBusMessage reply = done->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return;
            const QVariant id = reply.arguments().front();
            if (id.metaType() == QMetaType::fromType<uint>() && id.toUInt() != 0) shown_[id.toUInt()] = subject;
        });
    };
    if (markup_.has_value() || body.isEmpty()) {
        send();
        return;
    }
    // Whether the body may carry markup is asked once, just before the first body is sent.
    QDBusMessage ask = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("GetCapabilities"));
    ++pending_;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(ask, callLimitMilliseconds), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, send](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        --pending_;
        const QDBusMessage reply = done->reply();
        // A server that does not answer gets no second call now.
        if (reply.type() != QDBusMessage::ReplyMessage) return;
        const QStringList capabilities =
            reply.arguments().size() == 1 ? reply.arguments().front().toStringList() : QStringList();
        markup_ = capabilities.contains(QStringLiteral("body-markup"));
        send();
    });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    const auto found = shown_.find(id);
    if (found == shown_.end() || action != defaultAction) return;
    const std::string subject = found->second;
    if (opened_) opened_(subject);
}

void DesktopNotifications::notificationClosed(uint id, uint) { shown_.erase(id); }

}  // namespace vantrel
