/*
 * Follows the accessibility status on the session bus. The constructor subscribes to
 * PropertiesChanged and sends one asynchronous GetAll; both paths fold what they hear into state_
 * through merged, and apply reports to the callback only when the combined value changes. A signal
 * heard while the GetAll is in flight makes its answer stale.
 */
#include "platform/linux/AccessibilitySwitch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace vantrel {
namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr const char* alwaysOn = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";

std::optional<bool> flag(const QVariantMap& properties, const QString& name) {
    const auto found = properties.find(name);
    if (found == properties.end()) return std::nullopt;
    QVariant value = found.value();
    // At most four nested QDBusVariant layers are unwrapped; a value still wrapped after that
    // fails the bool check and says nothing.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return value.toBool();
}

}  // namespace

bool AccessibilitySwitch::keepBridgeConnected() {
    // A variable already set, whatever its value, is left as it is, and the caller then does not
    // follow the switch.
    if (qEnvironmentVariableIsSet(alwaysOn)) return false;
    qputenv(alwaysOn, "1");
    return true;
}

AccessibilitySwitch::AccessibilitySwitch(QDBusConnection bus, std::function<void(bool)> changed, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), changed_(std::move(changed)) {
    if (!bus_.isConnected()) return;
    bus_.connect(busService, busPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    read();
}

AccessibilitySwitch::State AccessibilitySwitch::merged(State before, const QVariantMap& properties) {
    if (const auto value = flag(properties, QStringLiteral("IsEnabled"))) before.isEnabled = *value;
    if (const auto value = flag(properties, QStringLiteral("ScreenReaderEnabled"))) before.screenReaderEnabled = *value;
    return before;
}

void AccessibilitySwitch::read() {
    QDBusMessage get = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("GetAll"));
    get << statusInterface;
    // Cleared before the call goes out, so only a signal heard after this point makes the answer
    // stale.
    signalled_ = false;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, callLimitMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // An error, a timeout or an unexpected argument count leaves state_ and the reported value
        // unchanged.
        if (signalled_ || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return;
        state_ = merged(state_, qdbus_cast<QVariantMap>(reply.arguments().front()));
        apply();
    });
}

void AccessibilitySwitch::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                            const QStringList& invalidated) {
    if (interface != statusInterface) return;
    signalled_ = true;
    state_ = merged(state_, changed);
    apply();
    // Invalidated names carry no value, so all properties are fetched again.
    if (!invalidated.isEmpty()) read();
}

void AccessibilitySwitch::apply() {
    const bool on = state_.on();
    // enabled_ starts empty, so the first answer always reaches the callback, whether on or off.
    if (enabled_ == on) return;
    enabled_ = on;
    if (changed_) changed_(on);
}

}  // namespace vantrel
