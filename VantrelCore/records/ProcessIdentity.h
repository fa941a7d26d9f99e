#pragma once
#include "json/RecordFields.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

struct vantrel_process_record;

namespace vantrel {

class JsonWriter;

class ProcessTable;

// One run of one process: a number reused by a later process comes with a
// different start time, so the two never compare equal.
struct ProcessIdentity {
    std::int32_t pid = 0;
    std::uint32_t uid = 0;  // effective user
    std::string executable;
    std::uint64_t startedSeconds = 0;
    std::uint64_t startedMicroseconds = 0;

    bool operator==(const ProcessIdentity&) const = default;

    // The identity of the process now running as `pid`; nothing when it
    // cannot be read.
    static std::optional<ProcessIdentity> read(const ProcessTable& processes, std::int32_t pid);
    static ProcessIdentity fromRecord(std::int32_t pid, const vantrel_process_record& record);

    // Sends `signal` only if the process is still this very one. Returns
    // normally when it was sent or the process is already gone; otherwise
    // throws VantrelError ("process.identityChanged", "quickLook.alreadyClosed",
    // "quickLook.closeDenied") and nothing was sent.
    void signal(const ProcessTable& processes, int signal) const;
};

template <>
struct RecordFields<ProcessIdentity> {
    static constexpr auto list = std::tuple{
        field("executable", &ProcessIdentity::executable),
        field("pid", &ProcessIdentity::pid),
        field("startedMicroseconds", &ProcessIdentity::startedMicroseconds),
        field("startedSeconds", &ProcessIdentity::startedSeconds),
        field("uid", &ProcessIdentity::uid),
};
};

void writeJSON(JsonWriter& w, const ProcessIdentity& p);
void from_json(const nlohmann::json& j, ProcessIdentity& p);

}  // namespace vantrel
