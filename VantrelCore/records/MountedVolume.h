#pragma once
#include "records/VolumeStorage.h"

#include "json/RecordFields.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

class JsonWriter;

// One mounted volume of an external drive.
struct MountedVolume {
    std::string name;
    std::string path;     // the mount point
    std::string bsdName;  // the volume's device name
    std::string uuid;     // empty when the file system reports none
    std::uint64_t deviceNumber = 0;
    std::int64_t totalBytes = 0;       // 0 when unknown
    std::int64_t availableBytes = -1;  // -1 when unknown
    bool readOnly = false;

    // Tells whether the same volume is still mounted: device, UUID, device
    // number and mount point together.
    std::string identity() const;
    std::optional<VolumeStorage> storage() const { return VolumeStorage::make(totalBytes, availableBytes); }

    bool operator==(const MountedVolume&) const = default;
};

template <>
struct RecordFields<MountedVolume> {
    static constexpr auto list = std::tuple{
        field("availableBytes", &MountedVolume::availableBytes),
        field("bsdName", &MountedVolume::bsdName),
        field("deviceNumber", &MountedVolume::deviceNumber),
        field("name", &MountedVolume::name),
        field("path", &MountedVolume::path),
        field("readOnly", &MountedVolume::readOnly),
        field("totalBytes", &MountedVolume::totalBytes),
        field("uuid", &MountedVolume::uuid),
};
};

void writeJSON(JsonWriter& w, const MountedVolume& v);
void from_json(const nlohmann::json& j, MountedVolume& v);

}  // namespace vantrel
