// Feeds arbitrary text to the mount table reader as a mountinfo file
// (libmount reads the lines, MountTable the optional fields and the rest):
// never more mounts than lines, propagation groups as the kernel numbers
// them (none below 1), and every mount point reaches a mount on top.
#include "FuzzCheck.h"
#include "platform/linux/KernelTables.h"
#include "platform/linux/MountTable.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    // A file in memory, written anew for each input: the reader takes a path.
    static const int file = ::memfd_create("mountinfo", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    if (file < 0 || ::ftruncate(file, 0) != 0 || ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();

    const MountTable table = MountTable::read(path);
    const auto lines = static_cast<size_t>(std::count(data, data + size, '\n')) + 1;
    FUZZ_CHECK(table.entries().size() <= lines);
    for (const MountEntry& mount : table.entries()) {
        FUZZ_CHECK(mount.sharedGroup >= 0 && mount.masterGroup >= 0);
        FUZZ_CHECK(table.visibleAt(mount.target) != nullptr);
        for (const MountEntry* child : table.childrenOf(mount.id)) FUZZ_CHECK(child->parentId == mount.id);
        mount.isLocal();
        mount.isServedFromUserSpace();
        if (mount.type == "overlay") kernel::overlayLayers(mount.options);
    }
    FUZZ_CHECK(table.targets().size() <= table.entries().size());
    return 0;
}
