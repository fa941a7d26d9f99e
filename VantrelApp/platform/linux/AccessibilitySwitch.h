#pragma once
// The desktop's accessibility switch (`org.a11y.Status`: `IsEnabled`,
// `ScreenReaderEnabled` on the session bus's `org.a11y.Bus`), followed for
// as long as the program runs, so a screen reader started after the panel
// finds it as one started before.
//
// Qt 6.4 reads the switch once, when the accessibility bus appears, and
// never again. So its bridge is kept connected whenever that bus exists
// (`keepBridgeConnected`, before the application object is made), and the
// switch decides only whether the panel's changes are sent as events (the
// `changed` callback): while no reader runs nothing is sent, and a
// reader that starts meanwhile finds the tree at once and hears every
// change from then on. Nothing is polled; the one call is time-limited.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusMessage;

namespace vantrel {

class AccessibilitySwitch : public QObject {
    Q_OBJECT
public:
    static constexpr int callLimitMilliseconds = 2000;

    // Before the application object: the bridge connects to the
    // accessibility bus whenever there is one. False when the user's
    // environment already decided (the variable set), which is then obeyed.
    static bool keepBridgeConnected();

    // Follows the switch on `bus`; `changed` hears the first answer and every change.
    AccessibilitySwitch(QDBusConnection bus, std::function<void(bool on)> changed, QObject* parent = nullptr);

    // The switch as last heard; none before the first answer.
    std::optional<bool> enabled() const { return enabled_; }

    // Takes in what `properties` says of the two halves of the switch (the
    // switch is on when either is); a value of another type says nothing.
    struct State {
        bool isEnabled = false;
        bool screenReaderEnabled = false;
        bool on() const { return isEnabled || screenReaderEnabled; }
    };
    static State merged(State before, const QVariantMap& properties);

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void read();
    void apply();

    QDBusConnection bus_;
    std::function<void(bool)> changed_;
    std::optional<bool> enabled_;
    State state_;
    // A change heard after the read was sent is newer than the read's answer.
    bool signalled_ = false;
};

}  // namespace vantrel
