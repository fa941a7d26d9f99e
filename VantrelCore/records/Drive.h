#pragma once
#include "records/MountedVolume.h"

#include "json/RecordFields.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

class JsonWriter;

// The four kinds; each is also the localisation key of its display text.
namespace DriveKind {
inline constexpr const char* externalDisk = "Disque externe";
inline constexpr const char* removableMedia = "Support amovible";
inline constexpr const char* sdCard = "Carte SD";
inline constexpr const char* diskImage = "Image disque";
}  // namespace DriveKind

// One external whole disk with its mounted volumes.
struct Drive {
    std::string bsdName;  // the whole disk
    std::string name;     // the volume names, joined with ", "
    std::string kind;     // one of DriveKind
    std::int64_t totalBytes = 0;
    std::vector<MountedVolume> volumes;  // at least one, in name order

    // Same hardware with the same volumes mounted in the same places.
    std::string id() const;
    bool isCard() const { return kind == DriveKind::sdCard; }
    std::string localizedKind() const;
    std::string icon() const { return isCard() ? "sdcard.fill" : "externaldrive.fill"; }
    const MountedVolume& primaryVolume() const { return volumes.front(); }

    bool operator==(const Drive&) const = default;
};

template <>
struct RecordFields<Drive> {
    static constexpr auto list = std::tuple{
        field("bsdName", &Drive::bsdName),
        field("kind", &Drive::kind),
        field("name", &Drive::name),
        field("totalBytes", &Drive::totalBytes),
        field("volumes", &Drive::volumes),
};
};

void writeJSON(JsonWriter& w, const Drive& d);
void from_json(const nlohmann::json& j, Drive& d);

}  // namespace vantrel
