#pragma once
#include "ports/Workspace.h"

namespace vantrel {

// The freedesktop desktop: folders and web pages open through the user's
// chosen programs (xdg-open), and trash folders follow the freedesktop layout.
class DesktopWorkspace final : public Workspace {
public:
    void open(const std::string& pathOrURL) const override;
    // No desktop standard tells which windows belong to a process, so no
    // application is known by process number.
    std::optional<ActivationPolicy> runningApplication(std::int32_t) const override { return std::nullopt; }
    bool activate(std::int32_t) const override { return false; }
    std::optional<std::string> trashFolder(const std::string& volumePath, std::uint32_t uid) const override;
};

}  // namespace vantrel
