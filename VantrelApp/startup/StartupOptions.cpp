/*
 * Reads the launch arguments into StartupOptions and judges whether a display can be opened.
 * Snapshot flags count only as the first argument, with the picture's path right after them, while
 * the preview and check flags count anywhere. displayProblem reads the parsed options and takes
 * the environment lookup as a function.
 */
#include "startup/StartupOptions.h"

#include "text/L10n.h"

#include <algorithm>

namespace vantrel {
namespace {

template <typename List>
bool listed(const List& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

StartupOptions StartupOptions::from(const std::vector<std::string>& arguments) {
    const std::string first = arguments.empty() ? std::string() : arguments.front();
    auto anywhere = [&](std::string_view flag) { return listed(arguments, flag); };

    StartupOptions options;
    // A snapshot needs its flag first and a path second: ["--snapshot-files", "out.png"] gives
    // "out.png"; a flag alone gives no snapshot.
    if (arguments.size() >= 2 && listed(snapshotFlags, first)) options.snapshot = arguments[1];
    options.regularActivation = anywhere("--ui-preview");
    options.preview = options.regularActivation || anywhere("--preview");
    options.uiCheck = anywhere("--ui-check");
    // True unless the first argument names a dark scene, so also with no arguments at all.
    options.lightSnapshot = !listed(darkSnapshotFlags, first);
    options.snapshotScene = first;
    // "--preview" alone still hands over to a running copy.
    options.singleInstance = !options.snapshot && !options.regularActivation && !options.uiCheck;
    return options;
}

std::optional<std::string> displayProblem(const StartupOptions& options,
                                          const std::function<const char*(const char*)>& environment) {
    if (options.snapshot) return std::nullopt;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = environment(name);
        // Any one non-empty variable is enough; an empty one counts as unset.
        if (value && *value) return std::nullopt;
    }
    return L10n::text("app.noDisplay");
}

}  // namespace vantrel
