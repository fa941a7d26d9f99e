#include "RealSystem.h"

#include "commands/CommandRunner.h"

#include <libmount/libmount.h>

#include <filesystem>

namespace vantrel::testing {

CommandResult runVantrel(const std::vector<std::string>& arguments) {
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vantrel";
    return CommandRunner::run(program.string(), arguments, 60);
}

bool isMounted(const std::string& path) {
    // Mount points with spaces or odd bytes are escaped in the table;
    // libmount reads them back.
    libmnt_table* table = mnt_new_table_from_file("/proc/self/mountinfo");
    if (!table) return false;
    const bool found = mnt_table_find_target(table, path.c_str(), MNT_ITER_BACKWARD) != nullptr;
    mnt_unref_table(table);
    return found;
}

bool isAttached(const std::string& loopName) {
    return std::filesystem::exists("/sys/block/" + loopName + "/loop/backing_file");
}

}  // namespace vantrel::testing
