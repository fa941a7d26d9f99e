// Feeds arbitrary text to the desktop entry reader, as the autostart entry's
// status reads it. A file it takes has its first group among its groups and
// every group and key named in the text; every value reads as a string, a
// list and a boolean without harm, and a string value written back as the
// program writes its own entry reads as the same string. The same bytes as
// a value the program writes (its Exec line) read back unchanged.
#include "FuzzCheck.h"
#include "platform/linux/DesktopEntry.h"
#include "text/Utf8.h"

#include <cstdint>

namespace {

// A file of one entry whose `key` holds `value`, as the program writes one.
std::optional<std::string> readBack(const std::string& value) {
    using namespace vantrel::desktop;
    const auto file = KeyFile::parse("[Desktop Entry]\nType=Application\nExec=" + escapeValue(value) + "\n");
    if (!file) return std::nullopt;
    const auto raw = file->raw("Desktop Entry", "Exec");
    return raw ? stringValue(*raw) : std::nullopt;
}

// The blanks a key file takes for padding before a value.
bool startsWithBlank(std::string_view value) {
    return !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '\v' ||
                              value.front() == '\f');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto file = desktop::KeyFile::parse(text)) {
        FUZZ_CHECK(file->startGroup.empty() == file->groups.empty());
        FUZZ_CHECK(file->startGroup.empty() || file->groups.count(file->startGroup));
        for (const auto& [group, keys] : file->groups) {
            FUZZ_CHECK(text.find("[" + group + "]") != std::string_view::npos);
            for (const auto& [key, raw] : keys) {
                FUZZ_CHECK(text.find(key) != std::string_view::npos);
                FUZZ_CHECK(text.find(raw) != std::string_view::npos);
                desktop::booleanValue(raw);
                desktop::listValue(raw);
                if (const auto value = desktop::stringValue(raw)) {
                    FUZZ_CHECK(value->size() <= raw.size());
                    // Leading blanks are the key file's padding, not the value's.
                    if (!startsWithBlank(*value)) FUZZ_CHECK(readBack(*value) == value);
                }
            }
        }
    }

    // The program writes only UTF-8 without NUL (the session reads lines as
    // C strings) and never starts a value with a blank.
    const std::string value(text);
    if (Utf8::isValid(value) && value.find('\0') == std::string::npos && !startsWithBlank(value))
        FUZZ_CHECK(readBack(value) == value);
    return 0;
}
