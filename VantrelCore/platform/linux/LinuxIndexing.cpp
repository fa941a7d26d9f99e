#include "platform/linux/LinuxIndexing.h"

// Debian keeps libraries and their private programs in a folder named by the
// architecture triple; the build says which one this is.
#ifndef VANTREL_LIBRARY_ARCHITECTURE
#define VANTREL_LIBRARY_ARCHITECTURE "x86_64-linux-gnu"
#endif

namespace vantrel {

CommandResult LinuxIndexingTools::status(const std::string&, double) const {
    // None of the indexer's state words, so the state reads as unknown.
    return CommandResult{1, "", "No search indexer reports on this volume.\n", false};
}

LinuxPreviewServices::LinuxPreviewServices()
    : paths{"/usr/lib/" VANTREL_LIBRARY_ARCHITECTURE "/tumbler-1/tumblerd",
            "/usr/libexec/org.gnome.NautilusPreviewer"} {}

}  // namespace vantrel
