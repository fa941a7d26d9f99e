#include "json/JsonPrinter.h"

#include "text/Utf8.h"

#include <nlohmann/json.hpp>

namespace vantrel {

void writeJSON(JsonWriter& w, const std::map<std::string, std::string>& map) {
    w.beginObject();
    for (const auto& [key, value] : map) {  // a std::map is in ascending key order
        w.key(key);
        w.value(value);
    }
    w.endObject();
}

void writeJSON(JsonWriter& w, const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::object:
            w.beginObject();
            for (auto it = v.begin(); it != v.end(); ++it) {  // kept sorted by nlohmann's std::map
                w.key(it.key());
                writeJSON(w, it.value());
            }
            w.endObject();
            return;
        case nlohmann::json::value_t::array:
            w.beginArray();
            for (const auto& element : v) writeJSON(w, element);
            w.endArray();
            return;
        case nlohmann::json::value_t::string: w.value(v.get_ref<const std::string&>()); return;
        case nlohmann::json::value_t::boolean: w.value(v.get<bool>()); return;
        case nlohmann::json::value_t::number_integer: w.value(v.get<std::int64_t>()); return;
        case nlohmann::json::value_t::number_unsigned: w.value(v.get<std::uint64_t>()); return;
        case nlohmann::json::value_t::null: w.null(); return;
        default: w.null(); return;  // floating point and binary values are never printed
    }
}

namespace JsonPrinter {

void print(std::string_view text, std::FILE* out) {
    // Copied only to be repaired: a diagnosis may run to megabytes.
    if (Utf8::isValid(text)) {
        std::fwrite(text.data(), 1, text.size(), out);
    } else {
        const std::string repaired = Utf8::decodeLossy(text);
        std::fwrite(repaired.data(), 1, repaired.size(), out);
    }
    std::fputc('\n', out);
}

}  // namespace JsonPrinter
}  // namespace vantrel
