#pragma once
#include "ports/AdministratorShell.h"

#include <string>

namespace vantrel {

// The administrator prompt of macOS: the command line runs inside an
// AppleScript "do shell script ... with administrator privileges" statement.
class OsascriptShell final : public AdministratorShell {
public:
    explicit OsascriptShell(std::string osascript = "/usr/bin/osascript") : osascript_(std::move(osascript)) {}
    CommandResult runPrivileged(const std::string& script) const override;

    static std::string statement(const std::string& script);

private:
    std::string osascript_;
};

}  // namespace vantrel
