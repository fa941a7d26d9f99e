#include "platform/linux/AppearancePortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace vantrel {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");

}  // namespace

AppearancePortal::AppearancePortal(QDBusConnection bus, std::function<void()> changed, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), changed_(std::move(changed)) {
    if (!bus_.isConnected()) return;
    // The slot's argument type is looked up by name, which needs it registered first.
    qRegisterMetaType<QDBusVariant>();
    // Heard from whoever serves the portal's path on this user's own bus:
    // the portal may start, or start again, after this.
    bus_.connect(QString(), portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    read << group << key;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read, callLimitMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (signalled_ || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return;
        apply(darkFrom(reply.arguments().front()));
    });
}

std::optional<bool> AppearancePortal::darkFrom(const QVariant& value) {
    QVariant inner = value;
    // Read answers a variant in a variant; a few more levels are unwrapped, not endlessly.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        inner = inner.value<QDBusVariant>().variant();
    if (inner.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
    switch (inner.toUInt()) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return std::nullopt;
    }
}

void AppearancePortal::settingChanged(const QString& changedGroup, const QString& changedKey,
                                      const QDBusVariant& value) {
    if (changedGroup != group || changedKey != key) return;
    signalled_ = true;
    apply(darkFrom(value.variant()));
}

void AppearancePortal::apply(std::optional<bool> dark) {
    const bool differs = dark != dark_;
    dark_ = dark;
    if (differs && changed_) changed_();
}

}  // namespace vantrel
