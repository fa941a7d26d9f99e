#pragma once
#include "ports/AdministratorShell.h"

#include <string>

namespace vantrel {

// Administrator rights through polkit: "pkexec /bin/sh -c LINE". As root the
// line runs directly. pkexec answers 126 when the user dismissed the prompt.
class PkexecShell final : public AdministratorShell {
public:
    explicit PkexecShell(std::string pkexec = "/usr/bin/pkexec", std::string shell = "/bin/sh");
    PkexecShell(std::string pkexec, std::string shell, bool administrator)
        : pkexec_(std::move(pkexec)), shell_(std::move(shell)), administrator_(administrator) {}
    CommandResult runPrivileged(const std::string& script) const override;

private:
    std::string pkexec_;
    std::string shell_;
    bool administrator_;  // already root: no prompt needed
};

}  // namespace vantrel
