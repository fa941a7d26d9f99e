#pragma once
#include "json/JsonWriter.h"
#include "json/RecordFields.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// Values that the printer knows how to write; each record adds its own
// writeJSON next to its type, with its keys in ascending order.
inline void writeJSON(JsonWriter& w, const std::string& text) { w.value(text); }
void writeJSON(JsonWriter& w, const std::map<std::string, std::string>& map);
void writeJSON(JsonWriter& w, const nlohmann::json& value);

template <typename T>
void writeJSON(JsonWriter& w, const std::vector<T>& list) {
    w.beginArray();
    for (const auto& element : list) writeJSON(w, element);
    w.endArray();
}

// Writes `key` and the value when it is present; absent values leave no key.
template <typename T>
void writeMember(JsonWriter& w, std::string_view key, const std::optional<T>& value) {
    if (!value) return;
    w.key(key);
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
        w.value(*value);
    else
        writeJSON(w, *value);
}

template <typename T>
void writeMember(JsonWriter& w, std::string_view key, const T& value) {
    w.key(key);
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
        w.value(value);
    else
        writeJSON(w, value);
}

// Writes a record as an object of its fields (RecordFields.h), in key order.
template <DescribedRecord Record>
void writeRecord(JsonWriter& w, const Record& record) {
    static_assert(fieldsInKeyOrder<Record>(), "a record's fields are listed in ascending key order");
    w.beginObject();
    std::apply([&](const auto&... f) { (writeMember(w, f.key, record.*(f.member)), ...); },
               RecordFields<Record>::list);
    w.endObject();
}

namespace JsonPrinter {

// The text of any value the printer knows, pretty or compact.
template <typename T>
std::string pretty(const T& value) {
    JsonWriter w(true);
    writeJSON(w, value);
    return w.text();
}
template <typename T>
std::string compact(const T& value) {
    JsonWriter w(false);
    writeJSON(w, value);
    return w.text();
}

// Writes the text, repaired to valid UTF-8, and one line feed.
void print(std::string_view text, std::FILE* out);

}  // namespace JsonPrinter

// The printer of every tool mode.
template <typename T>
void printJSON(const T& value, std::FILE* out = stdout) {
    JsonWriter w(true);
    writeJSON(w, value);
    JsonPrinter::print(w.view(), out);
}

}  // namespace vantrel
