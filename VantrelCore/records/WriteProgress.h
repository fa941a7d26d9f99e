#pragma once
#include "json/RecordFields.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

class JsonWriter;

// How far the data cached for one drive has got on its way to it while an
// ejection waits for it.
struct WriteProgress {
    std::string bsdName;                         // the whole disk
    std::optional<std::int64_t> bytesPerSecond;  // once there is a rate to tell
    std::optional<std::int64_t> secondsLeft;     // once there is a rate to tell
    bool waitingAtMost = false;                  // `waitingBytes` is the whole system's: this drive's is at most that
    std::int64_t waitingBytes = 0;               // not yet on the drive
    std::int64_t writtenBytes = 0;               // written by the drive since the ejection began

    // What part of the data is on the drive, from 0 to 1; 1 when nothing waits.
    double fraction() const {
        const double total = static_cast<double>(writtenBytes) + static_cast<double>(waitingBytes);
        return total > 0 ? static_cast<double>(writtenBytes) / total : 1.0;
    }

    bool operator==(const WriteProgress&) const = default;
};

template <>
struct RecordFields<WriteProgress> {
    static constexpr auto list = std::tuple{
        field("bsdName", &WriteProgress::bsdName),
        field("bytesPerSecond", &WriteProgress::bytesPerSecond),
        field("secondsLeft", &WriteProgress::secondsLeft),
        field("waitingAtMost", &WriteProgress::waitingAtMost),
        field("waitingBytes", &WriteProgress::waitingBytes),
        field("writtenBytes", &WriteProgress::writtenBytes),
    };
};

void writeJSON(JsonWriter& w, const WriteProgress& progress);
void from_json(const nlohmann::json& j, WriteProgress& progress);

}  // namespace vantrel
