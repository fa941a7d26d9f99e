#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace vantrel {

// One run of one process: a number reused by a later process comes with a
// different start time, so the two never compare equal.
struct ProcessIdentity {
    std::int32_t pid = 0;
    std::uint32_t uid = 0;  // effective user
    std::string executable;
    std::uint64_t startedSeconds = 0;
    std::uint64_t startedMicroseconds = 0;

    bool operator==(const ProcessIdentity&) const = default;
};

void to_json(nlohmann::json& j, const ProcessIdentity& p);
void from_json(const nlohmann::json& j, ProcessIdentity& p);

}  // namespace vantrel
