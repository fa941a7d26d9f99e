#pragma once
#include "ports/AdministratorShell.h"

#include <string>

namespace vantrel {

// Administrator rights through polkit: "pkexec /bin/sh -c LINE". As root the
// line runs directly. pkexec answers 126 when the user dismissed the prompt.
class PkexecShell final : public AdministratorShell {
public:
    explicit PkexecShell(std::string pkexec = "/usr/bin/pkexec", std::string shell = "/bin/sh")
        : pkexec_(std::move(pkexec)), shell_(std::move(shell)) {}
    CommandResult runPrivileged(const std::string& script) const override;

private:
    std::string pkexec_;
    std::string shell_;
};

}  // namespace vantrel
