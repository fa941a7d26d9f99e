#pragma once
#include "ports/LoginItems.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace vantrel {

// Login registration as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/vantrel.desktop ($HOME/.config when unset).
// The entry is read as the session reads it (desktop::KeyFile and GLib's
// rules): enabled only when it is a valid application entry whose Exec
// certainly runs this very program with no arguments, outside a terminal
// (desktop::programStarted: directly, or through env or sh in the shapes
// it reads), and that the session starts here; requires
// approval when it is that entry but switched off (Hidden=true,
// X-GNOME-Autostart-enabled not true, OnlyShowIn/NotShowIn leaving out
// this desktop); anything else under the name (nothing, garbage, another
// program, a TryExec that is missing) is not registered, and registering
// replaces it. A program whose own path cannot be found: not found.
//
// Every folder from / to the autostart folder must belong to this user or
// to root (a run as root with another user's HOME stops there), and with
// neither XDG_CONFIG_HOME nor HOME the program says so rather than guess.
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
    // The Exec value that starts `program`, quoted by the desktop entry
    // rules so that the session parses back exactly that path.
    static std::string execLine(const std::string& program);
    // What an entry's text means for `program`, as a registration state;
    // `entryPath` is where it lies (the %k field code).
    static int stateOf(const std::string& text, const std::string& program, const std::string& entryPath);

private:
    std::optional<std::filesystem::path> program() const;

    std::optional<std::filesystem::path> executable_;
    mutable std::mutex mutex_;
    // The entry this object moved aside and has not yet replaced.
    mutable bool setAside_ = false;
};

}  // namespace vantrel
