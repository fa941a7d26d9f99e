#pragma once
#include "records/ProcessIdentity.h"

#include "json/RecordFields.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

class JsonWriter;

// One open file of one process on a drive's volume, as the open-file scan saw it.
struct OpenFile {
    std::optional<ProcessIdentity> processIdentity;
    std::int32_t pid = 0;
    std::string command;
    std::optional<std::uint32_t> uid;
    std::string descriptor;
    std::string access;  // "r", "w", "u", or what the scan reported
    std::string type;    // "REG" for a regular file
    std::string path;
    std::optional<std::int64_t> bytes;

    OpenFile() = default;
    OpenFile(std::optional<ProcessIdentity> processIdentity, std::int32_t pid, std::string command,
             std::optional<std::uint32_t> uid, std::string descriptor, std::string access, std::string type,
             std::string path, std::optional<std::int64_t> bytes);
    // Without identity and size.
    OpenFile(std::int32_t pid, std::string command, std::optional<std::uint32_t> uid, std::string descriptor,
             std::string access, std::string type, std::string path);

    // "pid:descriptor:path", the key duplicate scan lines merge by.
    std::string id() const;
    bool writable() const { return access == "w" || access == "u"; }
    // In a volume's trash: "/.Trashes/" (macOS), or a component ".Trash-UID"
    // or ".Trash/UID" (freedesktop), UID in decimal digits.
    bool inTrash() const;
    std::string filename() const;
    std::string readableName() const;

    bool operator==(const OpenFile&) const = default;
};

template <>
struct RecordFields<OpenFile> {
    static constexpr auto list = std::tuple{
        field("access", &OpenFile::access),
        field("bytes", &OpenFile::bytes),
        field("command", &OpenFile::command),
        field("descriptor", &OpenFile::descriptor),
        field("path", &OpenFile::path),
        field("pid", &OpenFile::pid),
        field("processIdentity", &OpenFile::processIdentity),
        field("type", &OpenFile::type),
        field("uid", &OpenFile::uid),
};
};

void writeJSON(JsonWriter& w, const OpenFile& f);
void from_json(const nlohmann::json& j, OpenFile& f);

// The last component of a file-system path, trailing slashes ignored.
std::string lastPathComponent(const std::string& path);

}  // namespace vantrel
