#pragma once
// The desktop's light or dark appearance as the user chose it, from the
// freedesktop settings portal on the session bus
// (`org.freedesktop.appearance` / `color-scheme`: 1 dark, 2 light, 0 no
// preference), followed live through its `SettingChanged` signal. Nothing is
// polled; the one call is time-limited, and an answer of another type, a
// portal that never answers or no portal at all count as no preference.

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <optional>

class QDBusVariant;
class QVariant;

namespace vantrel {

class AppearancePortal : public QObject {
    Q_OBJECT
public:
    static constexpr int callLimitMilliseconds = 2000;

    // `changed` hears every change of `dark()`, the first answer included.
    AppearancePortal(QDBusConnection bus, std::function<void()> changed, QObject* parent = nullptr);

    // True for dark, false for light; none for no preference or no answer (yet).
    std::optional<bool> dark() const { return dark_; }

    // The preference a `color-scheme` value states, through any variants it is wrapped in.
    static std::optional<bool> darkFrom(const QVariant& value);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(std::optional<bool> dark);

    QDBusConnection bus_;
    std::function<void()> changed_;
    std::optional<bool> dark_;
    // A signal that came after the read was sent is newer than the read's answer.
    bool signalled_ = false;
};

}  // namespace vantrel
