/*
 * Gives volumes and drives identity strings and a localised kind, and moves both to and from JSON.
 * writeJSON emits each record's keys in ascending order through writeMember, and from_json reads
 * them back by name with nlohmann's at. A drive's id is built from its volumes' identities, so it
 * changes when any volume's bsdName, uuid, device number or mount path changes.
 */
#include "catalog/Drive.h"

#include "json/JsonPrinter.h"
#include "text/L10n.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vantrel {

std::string MountedVolume::identity() const {
    return bsdName + ":" + uuid + ":" + std::to_string(deviceNumber) + ":" + path;
}

std::string Drive::id() const {
    std::vector<std::string> identities;
    identities.reserve(volumes.size());
    for (const auto& v : volumes) identities.push_back(v.identity());
    // Sorting makes the id independent of the order in which the volumes were listed. For example,
    // volumes on disk4 whose identities are "b" and "a" give "disk4:a|b", and a drive with no
    // volumes gives "disk4:".
    std::sort(identities.begin(), identities.end());  // code-point order of UTF-8 bytes
    std::string out = bsdName + ":";
    for (size_t i = 0; i < identities.size(); ++i) {
        if (i > 0) out += '|';
        out += identities[i];
    }
    return out;
}

std::string Drive::localizedKind() const { return L10n::text(kind); }

void writeJSON(JsonWriter& w, const MountedVolume& v) {
    w.beginObject();
    writeMember(w, "availableBytes", v.availableBytes);
    writeMember(w, "bsdName", v.bsdName);
    writeMember(w, "deviceNumber", v.deviceNumber);
    writeMember(w, "name", v.name);
    writeMember(w, "path", v.path);
    writeMember(w, "readOnly", v.readOnly);
    writeMember(w, "totalBytes", v.totalBytes);
    writeMember(w, "uuid", v.uuid);
    w.endObject();
}

// at throws when a key is missing, so an incomplete object is rejected rather than read with
// default values.
void from_json(const nlohmann::json& j, MountedVolume& v) {
    j.at("name").get_to(v.name);
    j.at("path").get_to(v.path);
    j.at("bsdName").get_to(v.bsdName);
    j.at("uuid").get_to(v.uuid);
    j.at("deviceNumber").get_to(v.deviceNumber);
    j.at("totalBytes").get_to(v.totalBytes);
    j.at("availableBytes").get_to(v.availableBytes);
    j.at("readOnly").get_to(v.readOnly);
}

void writeJSON(JsonWriter& w, const Drive& d) {
    w.beginObject();
    writeMember(w, "bsdName", d.bsdName);
    writeMember(w, "kind", d.kind);
    writeMember(w, "name", d.name);
    writeMember(w, "totalBytes", d.totalBytes);
    writeMember(w, "volumes", d.volumes);
    w.endObject();
}

void from_json(const nlohmann::json& j, Drive& d) {
    j.at("bsdName").get_to(d.bsdName);
    j.at("name").get_to(d.name);
    j.at("kind").get_to(d.kind);
    j.at("totalBytes").get_to(d.totalBytes);
    j.at("volumes").get_to(d.volumes);
}

}  // namespace vantrel
