#pragma once
// Reads a record from JSON by its field list (RecordFields.h): a required
// field must be there with the right type; an optional one may be missing
// or null.

#include "json/RecordFields.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace vantrel {

// A value of its field's type. An integer field takes an integer that it
// holds, nothing else: nlohmann would take 4.2 as 4 and true as 1, wrap a
// number too large for the field, and, from a floating-point number out of
// its range, give no defined value at all.
template <typename T>
T fieldValue(const nlohmann::json& j) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (j.is_number_unsigned()) {
            const auto value = j.get<std::uint64_t>();
            if (std::in_range<T>(value)) return static_cast<T>(value);
        } else if (j.is_number_integer()) {
            const auto value = j.get<std::int64_t>();
            if (std::in_range<T>(value)) return static_cast<T>(value);
        }
        throw nlohmann::json::type_error::create(
            302, std::string("type must be an integer the field holds, but is ") + j.type_name(), &j);
    } else {
        return j.get<T>();
    }
}

template <typename T>
void readField(const nlohmann::json& j, std::string_view key, T& value) {
    value = fieldValue<T>(j.at(std::string(key)));
}

template <typename T>
void readField(const nlohmann::json& j, std::string_view key, std::optional<T>& value) {
    const auto it = j.find(std::string(key));
    if (it == j.end() || it->is_null())
        value.reset();
    else
        value = fieldValue<T>(*it);
}

template <DescribedRecord Record>
void readRecord(const nlohmann::json& j, Record& record) {
    std::apply([&](const auto&... f) { (readField(j, f.key, record.*(f.member)), ...); },
               RecordFields<Record>::list);
}

}  // namespace vantrel
