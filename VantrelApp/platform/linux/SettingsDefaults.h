#pragma once
#include "ports/DefaultsStore.h"

#include <QString>

namespace vantrel {

// The user's preferences in the XDG configuration folder
// ($XDG_CONFIG_HOME/vantrel/vantrel.conf), through QSettings.
class SettingsDefaults final : public DefaultsStore {
public:
    SettingsDefaults();
    // A store in a file of the caller's choosing.
    explicit SettingsDefaults(const QString& file) : file(file) {}
    void setFlag(const std::string& key, bool value) override;
    std::optional<bool> flag(const std::string& key) const override;

private:
    QString file;
};

}  // namespace vantrel
