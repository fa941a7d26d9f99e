#pragma once
// Reads a record from JSON by its field list (RecordFields.h): a required
// field must be there with the right type; an optional one may be missing
// or null.

#include "json/RecordFields.h"

#include <nlohmann/json.hpp>

namespace vantrel {

template <typename T>
void readField(const nlohmann::json& j, std::string_view key, T& value) {
    j.at(std::string(key)).get_to(value);
}

template <typename T>
void readField(const nlohmann::json& j, std::string_view key, std::optional<T>& value) {
    const auto it = j.find(std::string(key));
    if (it == j.end() || it->is_null())
        value.reset();
    else
        value = it->template get<T>();
}

template <DescribedRecord Record>
void readRecord(const nlohmann::json& j, Record& record) {
    std::apply([&](const auto&... f) { (readField(j, f.key, record.*(f.member)), ...); },
               RecordFields<Record>::list);
}

}  // namespace vantrel
