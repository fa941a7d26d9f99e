#pragma once
#include "json/RecordFields.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

class JsonWriter;

// What the eject tool said when it refused.
struct EjectionFailure {
    std::optional<std::int32_t> pid;         // the dissenting process, when named
    std::optional<std::string> executable;   // its path as written in the refusal
    std::string rawMessage;                  // the tool's whole text

    // The program's name to show: the executable's last component, with the
    // preview and indexing services given their common names.
    std::optional<std::string> name() const;

    bool operator==(const EjectionFailure&) const = default;
};

template <>
struct RecordFields<EjectionFailure> {
    static constexpr auto list = std::tuple{
        field("executable", &EjectionFailure::executable),
        field("pid", &EjectionFailure::pid),
        field("rawMessage", &EjectionFailure::rawMessage),
};
};

void writeJSON(JsonWriter& w, const EjectionFailure& f);
void from_json(const nlohmann::json& j, EjectionFailure& f);

}  // namespace vantrel
