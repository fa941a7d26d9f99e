/*
 * Builds the identity strings that tell whether a drive and its volumes are unchanged, the
 * localised kind text, and the JSON entry points for MountedVolume, Drive and WriteProgress, each
 * handed to the generic record writer and reader.
 */
#include "records/Drive.h"
#include "records/WriteProgress.h"

#include "json/JsonPrinter.h"
#include "text/L10n.h"

#include "json/RecordReader.h"

#include <algorithm>

namespace vantrel {

std::string MountedVolume::identity() const {
    // An empty uuid leaves two colons side by side, for example "disk4s1::16777234:/Volumes/USB".
    return bsdName + ":" + uuid + ":" + std::to_string(deviceNumber) + ":" + path;
}

std::string Drive::id() const {
    std::vector<std::string> identities;
    identities.reserve(volumes.size());
    for (const auto& v : volumes) identities.push_back(v.identity());
    // Sorting makes the id independent of the order of the volumes. Example: two volumes on
    // "disk4" give "disk4:A|B", and no volumes give "disk4:".
    std::sort(identities.begin(), identities.end());  // code-point order of UTF-8 bytes
    std::string out = bsdName + ":";
    for (size_t i = 0; i < identities.size(); ++i) {
        if (i > 0) out += '|';
        out += identities[i];
    }
    return out;
}

std::string Drive::localizedKind() const { return L10n::text(kind); }

void writeJSON(JsonWriter& w, const MountedVolume& v) { writeRecord(w, v); }

void from_json(const nlohmann::json& j, MountedVolume& v) { readRecord(j, v); }

void writeJSON(JsonWriter& w, const Drive& d) { writeRecord(w, d); }

void from_json(const nlohmann::json& j, Drive& d) { readRecord(j, d); }

void writeJSON(JsonWriter& w, const WriteProgress& p) { writeRecord(w, p); }

void from_json(const nlohmann::json& j, WriteProgress& p) { readRecord(j, p); }

}  // namespace vantrel
