#pragma once
#include "ports/AdministratorShell.h"

#include <optional>
#include <string>

namespace vantrel {

// Administrator rights through polkit. pkexec answers 126 when the user
// dismissed the prompt.
//
// The open-file scan runs "pkexec HELPER MOUNT": the helper (ScanHelper) is
// a program of ours that does only the scan, and the polkit action that
// names it at its installed path makes the prompt say what is asked, where
// "pkexec /bin/sh -c LINE" could only ask to run a shell as the super user
// (a rule or a kept authorisation for that action would allow any line).
// The helper is looked for only where the program keeps its private files
// (InstallPaths); a build without it runs the generic shell line. Any other
// line runs as "pkexec /bin/sh -c LINE". As root, both run directly.
class PkexecShell final : public AdministratorShell {
public:
    // The scan helper of the running program, when it has one.
    static std::optional<std::string> installedScanHelper();

    PkexecShell();
    PkexecShell(std::string pkexec, std::string shell, bool administrator,
                std::optional<std::string> scanHelper = std::nullopt)
        : pkexec_(std::move(pkexec)),
          shell_(std::move(shell)),
          administrator_(administrator),
          scanHelper_(std::move(scanHelper)) {}
    CommandResult runPrivileged(const std::string& script) const override;
    CommandResult scanOpenFiles(const std::string& mountPath, const std::string& script) const override;

private:
    CommandResult answer(CommandResult result) const;

    std::string pkexec_;
    std::string shell_;
    bool administrator_;  // already root: no prompt needed
    std::optional<std::string> scanHelper_;
};

}  // namespace vantrel
