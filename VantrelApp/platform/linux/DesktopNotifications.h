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
#include <set>
#include <string>
#include <vector>

namespace vantrel {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr int callLimitMilliseconds = 3000;
    // How long a notification with a body waits for the server to tell
    // whether it reads markup; a notification is late by at most this.
    static constexpr int capabilitiesLimitMilliseconds = 1000;

    // `appName` and `appIcon` (a theme name or a full path) go with every
    // notification; `opened` hears the subject of one the user clicked.
    DesktopNotifications(QDBusConnection bus, QString appName, QString appIcon,
                         std::function<void(const std::string& subject)> opened, QObject* parent = nullptr,
                         int capabilitiesLimit = capabilitiesLimitMilliseconds);

    // `summary` is plain text by the standard; `body` is escaped for a
    // server that reads markup in it, and sent as plain text where the
    // server did not tell in time. Both are shown literally.
    // A `provisional` one stands until the next one about the same subject
    // takes its place, or until it is withdrawn.
    void post(const QString& summary, const QString& body, const std::string& subject, bool provisional = false);
    // Takes the provisional notification about `subject` away, if one is shown.
    void withdraw(const std::string& subject);

    // Calls still waiting for the server (for tests).
    int pendingCalls() const { return pending_; }

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    struct Notification {
        QString summary;
        QString body;
        std::string subject;
        bool provisional = false;
    };
    void send(const Notification& notification, bool escapeBody);
    void askCapabilities();
    void close(uint id);

    QDBusConnection bus_;
    QString appName_;
    QString appIcon_;
    std::function<void(const std::string&)> opened_;
    int capabilitiesLimit_;
    std::map<uint, std::string> shown_;  // by the server's id
    // Provisional notifications by subject: shown (the server's id), or still
    // on their way, and those whose place was taken before the server answered.
    std::map<std::string, uint> provisional_;
    std::set<std::string> provisionalOnTheirWay_;
    std::set<std::string> superseded_;
    // Whether the server reads markup in the body; until it says, it might.
    std::optional<bool> markup_;
    // Notifications with a body that wait for the one question in flight.
    std::vector<Notification> waiting_;
    int pending_ = 0;
};

}  // namespace vantrel
