#pragma once
#include "commands/CommandResult.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantrel {

// The words of a refused ejection. Mount paths, labels, program paths and
// the words of other services may hold any text, also text that reads like
// a refusal naming some other process; the dissenter line that the core
// reads is only ever written here, first, for the process that was found.
class RefusalText {
public:
    // One line about what refused, from any source: control characters are
    // shown escaped and the phrase that names a dissenter is defused, so no
    // part of it can be read as naming a process.
    void add(const std::string& line);
    // The one process that holds the disk, when it is known for certain.
    void nameHolder(pid_t pid, const std::string& program);
    // The processes found holding the disk, with their programs (empty
    // where unreadable): exactly one as the dissenter above; several by
    // their count and the first few of them, in a line the core shows as
    // it is and never reads as naming one. `everyProcessSeen` false: others
    // may hold it too, so the count is only a lower bound.
    void nameHolders(const std::set<pid_t>& pids, const std::function<std::string(pid_t)>& programOf,
                     bool everyProcessSeen);

    // How many of several holders are named; the rest are counted.
    static constexpr size_t namedHolders = 5;

    bool empty() const { return lines_.empty() && !holder_; }
    // Status 1, the dissenter line first, then the lines in order.
    CommandResult result() const;

    // `text` on one line, safe to put among the lines of a refusal.
    static std::string neutral(const std::string& text);

private:
    std::optional<std::string> holder_;
    std::vector<std::string> lines_;
};

}  // namespace vantrel
