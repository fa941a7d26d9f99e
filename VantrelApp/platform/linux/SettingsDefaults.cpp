#include "platform/linux/SettingsDefaults.h"

#include <QSettings>
#include <QStandardPaths>

namespace vantrel {
namespace {

// Keys come with a volume's UUID in them, which a drive writes: QSettings
// would read a "/" in it as a group, so the key is kept whole by escaping.
QString settingsKey(const std::string& key) {
    return QString::fromUtf8(QByteArray::fromStdString(key).toPercentEncoding(".-_"));
}

}  // namespace

SettingsDefaults::SettingsDefaults()
    : file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vantrel/vantrel.conf") {}

void SettingsDefaults::setFlag(const std::string& key, bool value) {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(settingsKey(key), value);
    settings.sync();
}

std::optional<bool> SettingsDefaults::flag(const std::string& key) const {
    QSettings settings(file, QSettings::IniFormat);
    const QVariant value = settings.value(settingsKey(key));
    if (!value.isValid()) return std::nullopt;
    return value.toBool();
}

}  // namespace vantrel
