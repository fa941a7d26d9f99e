#pragma once
#include "ports/LoginItems.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace vantrel {

// Login registration as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/vantrel.desktop (~/.config when unset).
// A readable entry: enabled, or requires approval when the user switched it
// off in the session settings (Hidden=true, X-GNOME-Autostart-enabled=false);
// no entry, or something there that is not a readable file: not registered; a
// program whose own path cannot be found: not found.
//
// An entry is written beside the old one and renamed over it, so it is
// always whole. Unregistering moves the entry aside (.vantrel.desktop.previous),
// where the session does not read it: a registration that follows (a
// refresh) removes that copy once the new entry is in place, and puts it back
// when the new entry cannot be written, so a refresh never loses the entry.
class XdgLoginItems final : public LoginItems {
public:
    // `executable` stands for this program's own path, for tests.
    explicit XdgLoginItems(std::optional<std::filesystem::path> executable = std::nullopt)
        : executable_(std::move(executable)) {}

    int status() const override;
    void registerItem() const override;
    void unregisterItem() const override;
    std::string bundlePath() const override;

    std::filesystem::path entryPath() const;
    // The Exec value that starts `program`, quoted by the desktop entry rules.
    static std::string execLine(const std::string& program);

private:
    std::optional<std::filesystem::path> program() const;
    std::filesystem::path setAsidePath() const;

    std::optional<std::filesystem::path> executable_;
    mutable std::mutex mutex_;
    // The entry this object moved aside and has not yet replaced.
    mutable std::optional<std::filesystem::path> setAside_;
};

}  // namespace vantrel
