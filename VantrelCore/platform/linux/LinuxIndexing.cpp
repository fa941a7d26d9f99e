#include "platform/linux/LinuxIndexing.h"

namespace vantrel {

CommandResult LinuxIndexingTools::status(const std::string&, double) const {
    return CommandResult{1, "", "No indexer that can be switched per volume.\n", false};
}

LinuxPreviewServices::LinuxPreviewServices() {}

}  // namespace vantrel
