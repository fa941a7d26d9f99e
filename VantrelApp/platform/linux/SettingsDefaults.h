#pragma once
#include "ports/DefaultsStore.h"

#include <QString>

#include <filesystem>

namespace vantrel {

// The user's preferences in the XDG configuration folder
// ($XDG_CONFIG_HOME/vantrel/vantrel.conf), in QSettings' INI form: read
// through QSettings, written as every file of the program is
// (files::replace), since QSettings writes through a link at that name.
class SettingsDefaults final : public DefaultsStore {
public:
    SettingsDefaults();
    // A store in a file of the caller's choosing.
    explicit SettingsDefaults(const QString& file) : file(file) {}
    void setFlag(const std::string& key, bool value) override;
    std::optional<bool> flag(const std::string& key) const override;

private:
    std::filesystem::path path() const;
    QString file;
};

}  // namespace vantrel
