// Feeds arbitrary text to the reading and editing of Baloo's baloofilerc.
// An edit the reader refuses nothing of: what it writes reads again, Baloo
// then indexes the drive exactly when it was switched on (as long as Baloo
// itself is on) and every folder outside the drive as it did before (but
// where the drive was its only folder), and the same edit once more changes
// nothing.
#include "FuzzCheck.h"
#include "platform/linux/IndexerSettings.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string home = "/home/me";

    const auto settings = IndexerSettings::baloo(text, home);
    if (settings)
        for (const auto* list : {&settings->folders, &settings->excludeFolders})
            for (const auto& folder : *list) FUZZ_CHECK(folder.size() < 2 || folder.back() != '/');

    for (const char* drive : {"/media/me/STICK", "/home/me/Card", "/run/media/me/a b"}) {
        for (const bool disabled : {true, false}) {
            const auto switched = IndexerSettings::balooSwitched(text, home, drive, disabled);
            if (!switched) {
                FUZZ_CHECK(!settings);
                continue;
            }
            auto after = IndexerSettings::baloo(*switched, home);
            FUZZ_CHECK(after);
            FUZZ_CHECK(after->enabled == settings->enabled);
            after->enabled = true;
            auto before = *settings;
            before.enabled = true;
            FUZZ_CHECK(IndexerSettings::balooCovers(*after, drive) == !disabled);
            // A drive switched off that was Baloo's only folder leaves Baloo's
            // default folder (the home folder) in force, by design.
            const bool onlyFolder = disabled && std::all_of(before.folders.begin(), before.folders.end(),
                                                            [&](const std::string& f) { return f == drive; });
            for (const char* elsewhere : {"/", "/home/me", "/home/me/Other", "/media/me", "/media/me/OTHER", "/run/media/me/a"})
                FUZZ_CHECK(onlyFolder || IndexerSettings::balooCovers(*after, elsewhere) ==
                                             IndexerSettings::balooCovers(before, elsewhere));
            FUZZ_CHECK(IndexerSettings::balooSwitched(*switched, home, drive, disabled) == switched);
        }
    }
    return 0;
}
