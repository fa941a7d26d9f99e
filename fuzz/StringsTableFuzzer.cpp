// Feeds arbitrary text to the ".strings" table reader. A table it reads is
// UTF-8 wherever the text is, and written out again as a table, reads the same.
#include "FuzzCheck.h"
#include "text/StringsTable.h"
#include "text/Utf8.h"

#include <cstdint>

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto table = StringsTable::parse(text);
    if (!table) return 0;
    FUZZ_CHECK(table->entries().size() <= size / 6);  // "k"="v";
    std::string written = "/* written again */\n";
    for (const auto& [key, value] : table->entries()) {
        if (Utf8::isValid(text)) FUZZ_CHECK(Utf8::isValid(key) && Utf8::isValid(value));
        FUZZ_CHECK(table->find(key) && *table->find(key) == value);
        written += quoted(key) + " = " + quoted(value) + ";\n";
    }
    const auto again = StringsTable::parse(written);
    FUZZ_CHECK(again && again->entries() == table->entries());
    return 0;
}
