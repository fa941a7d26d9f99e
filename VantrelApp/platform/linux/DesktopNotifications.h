#pragma once
// Freedesktop notifications (`org.freedesktop.Notifications` on the session
// bus): one per call, with the program's icon and a default action, so a
// click on it is heard. Every call is time-limited and its outcome only
// awaited on the event loop: no server, or one that never answers, costs
// nothing but the notification.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vantrel {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr int callLimitMilliseconds = 3000;

    // `appName` and `appIcon` (a theme name or a full path) go with every
    // notification; `opened` hears the subject of one the user clicked.
    DesktopNotifications(QDBusConnection bus, QString appName, QString appIcon,
                         std::function<void(const std::string& subject)> opened, QObject* parent = nullptr);

    // `summary` is plain text by the standard; `body` is escaped for a
    // server that reads markup in it. Both are shown literally.
    void post(const QString& summary, const QString& body, const std::string& subject);

    // Calls still waiting for the server (for tests).
    int pendingCalls() const { return pending_; }

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    QString appName_;
    QString appIcon_;
    std::function<void(const std::string&)> opened_;
    std::map<uint, std::string> shown_;  // by the server's id
    // Whether the server reads markup in the body; until it says, it might.
    std::optional<bool> markup_;
    int pending_ = 0;
};

}  // namespace vantrel
