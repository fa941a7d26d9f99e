/*
 * Collects the drive names, each drive's scanned file and writing counts, and the shell's facts
 * into one JSON object. That object is serialized compactly with sorted keys.
 */
#include "shell/UiCheckReport.h"

#include "model/AppModel.h"

#include <nlohmann/json.hpp>

namespace vantrel::shell {

std::optional<std::string> uiCheckReport(const AppModel& model, const ApplicationFacts& facts) {
    // nlohmann's objects keep their keys sorted.
    nlohmann::json report = nlohmann::json::object();
    nlohmann::json counts = nlohmann::json::array();
    nlohmann::json names = nlohmann::json::array();
    for (const Drive& drive : model.drives()) {
        const auto summary = model.accessSummaries().find(drive.id());
        const bool scanned = summary != model.accessSummaries().end();
        // A drive without an access summary yet reports -1 for both counts, which tells "not
        // scanned" apart from a real zero.
        counts.push_back({{"name", drive.name},
                          {"files", scanned ? summary->second.fileCount : -1},
                          {"writing", scanned ? summary->second.writingCount : -1}});
        names.push_back(drive.name);
    }
    report["accessCounts"] = std::move(counts);
    report["bundleIdentifier"] = facts.bundleIdentifier;
    report["drives"] = std::move(names);
    report["localizedName"] = facts.localizedName;
    report["popoverShown"] = facts.popoverShown;
    report["statusItemPresent"] = facts.statusItemPresent;
    report["successBannerVisible"] = model.success().has_value();
    report["version"] = facts.version;
    // `dump` throws on strings that are not valid UTF-8, and that failure becomes an empty result
    // instead of an exception.
    try {
        return report.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace vantrel::shell
