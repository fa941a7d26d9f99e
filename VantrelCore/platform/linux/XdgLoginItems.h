#pragma once
#include "ports/LoginItems.h"

#include <filesystem>
#include <optional>

namespace vantrel {

// Login registration as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/vantrel.desktop (~/.config when unset).
// Present and not hidden: enabled; hidden (the user switched it off in the
// session settings): requires approval; absent: not registered; a program
// whose own path cannot be found: not found.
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
    std::optional<std::filesystem::path> executable_;
};

}  // namespace vantrel
