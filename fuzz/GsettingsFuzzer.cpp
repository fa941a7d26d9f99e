// Feeds arbitrary text to the reading of Tracker's settings as `gsettings
// list-recursively` prints them, and to the reading of one string array
// value. An array it reads, printed again as GVariant text, reads the same;
// the markers it keeps can only name an entry inside a folder.
#include "FuzzCheck.h"
#include "platform/linux/IndexerSettings.h"

#include <cstdint>
#include <cstdio>

namespace {

// One string as GVariant text prints it, in single quotes.
std::string literal(const std::string& value) {
    std::string out = "'";
    for (const char c : value) {
        switch (c) {
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
                    out += code;
                } else {
                    out += c;
                }
        }
    }
    return out + "'";
}

std::string printed(const std::vector<std::string>& values) {
    if (values.empty()) return "@as []";
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + literal(values[i]);
    return out + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto values = IndexerSettings::stringArray(text)) {
        FUZZ_CHECK(values->size() <= text.size() / 2);
        FUZZ_CHECK(IndexerSettings::stringArray(printed(*values)) == values);
    }
    if (const auto tracker = IndexerSettings::tracker(text)) {
        for (const auto& marker : IndexerSettings::safeMarkers(tracker->markers))
            FUZZ_CHECK(!marker.empty() && marker != "." && marker != ".." &&
                       marker.find_first_of(std::string_view("/\0", 2)) == std::string::npos);
        for (const char* drive : {"/media/me/STICK", "/home/me/Card", "/home/me"})
            for (const bool mountRoot : {true, false}) {
                IndexerSettings::trackerCovers(*tracker, "/home/me", drive, mountRoot);
                IndexerSettings::trackerObeysMarker(*tracker, "/home/me", drive, mountRoot);
            }
    }
    return 0;
}
