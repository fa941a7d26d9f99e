#pragma once
// The report an automated check of the running application reads: what
// the tray and the panel show at that moment, as compact JSON with sorted keys.

#include <optional>
#include <string>

namespace vantrel {
class AppModel;
}

namespace vantrel::shell {

struct ApplicationFacts {
    std::string bundleIdentifier;  // "none" when the application has none
    std::string localizedName;
    std::string version;
    bool popoverShown = false;
    bool statusItemPresent = false;
};

// Nothing when the report cannot be written as JSON (a name that is not UTF-8).
std::optional<std::string> uiCheckReport(const AppModel& model, const ApplicationFacts& facts);

}  // namespace vantrel::shell
