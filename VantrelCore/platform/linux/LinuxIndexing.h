#pragma once
#include "ports/IndexingTools.h"
#include "ports/PreviewServices.h"

namespace vantrel {

// No desktop indexer here can be read or switched per volume: every status
// reads as unavailable and no switch line exists.
class LinuxIndexingTools final : public IndexingTools {
public:
    CommandResult status(const std::string& path, double timeoutSeconds) const override;
    std::optional<IndexingCommands> switchCommands() const override { return std::nullopt; }
};

// The desktops' preview and thumbnail services that the session bus starts
// again on demand, so closing one loses nothing: XFCE's thumbnailer and
// GNOME's file previewer, where Debian installs them.
class LinuxPreviewServices final : public PreviewServices {
public:
    LinuxPreviewServices();
    const std::set<std::string>& executables() const override { return paths; }

private:
    std::set<std::string> paths;
};

}  // namespace vantrel
