/*
 * Builds the one-line JSON texts of the watch stream and works out which of them to send. Each
 * builder hands its keys to line(), which wraps them in one object and returns valid UTF-8. The
 * builders write their keys in ascending order by hand. changes compares two Shown snapshots and
 * calls the per-event builders for every difference it finds. relayed and subjectOf read lines
 * that another program sent: relayed writes an ejection line again with this program's writer, and
 * subjectOf takes out its whole disk and event.
 */
#include "watch/WatchEvents.h"

#include "json/JsonPrinter.h"
#include "json/JsonWriter.h"
#include "text/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace vantrel::WatchEvents {
namespace {

// One object; `members` writes the keys after "bsdName" and "event" in
// ascending order, each before or after as its name sorts. Repaired to
// valid UTF-8 as every mode's output is.
std::string line(const std::function<void(JsonWriter&)>& members) {
    JsonWriter w(false);
    w.beginObject();
    members(w);
    w.endObject();
    std::string text = w.text();
    // Lossy decoding runs only when the text is not valid UTF-8, so valid output is returned as
    // written.
    if (!Utf8::isValid(text)) text = Utf8::decodeLossy(text);
    return text;
}

std::string aboutDrive(const Drive& drive, const std::string& event,
                       const std::function<void(JsonWriter&)>& after = {}) {
    // The keys are bsdName, event and name, so any keys that `after` adds must sort after "name",
    // as "volume" does, to keep ascending order.
    return line([&](JsonWriter& w) {
        writeMember(w, "bsdName", drive.bsdName);
        writeMember(w, "event", event);
        writeMember(w, "name", drive.name);
        if (after) after(w);
    });
}

// These five names are the only events relayed lets through.
bool isEjectionEvent(const std::string& event) {
    return event == "ejectionStarted" || event == "ejectionRefused" || event == "ejectionProgressing" ||
           event == "ejectionDone" || event == "ejectionFailed";
}

// This is a linear search by whole disk; when two drives share a bsdName, the first one in the
// list is returned.
const Drive* find(const std::vector<Drive>& list, const std::string& bsdName) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Drive& d) { return d.bsdName == bsdName; });
    return it == list.end() ? nullptr : &*it;
}

// Volumes are matched only by mount point, so a volume remounted at another path shows up as one
// unmount and one mount.
const MountedVolume* findVolume(const Drive& drive, const std::string& path) {
    auto it = std::find_if(drive.volumes.begin(), drive.volumes.end(),
                           [&](const MountedVolume& v) { return v.path == path; });
    return it == drive.volumes.end() ? nullptr : &*it;
}

}  // namespace

std::string drives(const std::vector<Drive>& list) {
    return line([&](JsonWriter& w) {
        writeMember(w, "drives", list);
        writeMember(w, "event", std::string("drives"));
    });
}

std::string driveAdded(const Drive& drive) {
    return line([&](JsonWriter& w) {
        writeMember(w, "drive", drive);
        writeMember(w, "event", std::string("driveAdded"));
    });
}

std::string driveRemoved(const Drive& drive) {
    return line([&](JsonWriter& w) {
        writeMember(w, "drive", drive);
        writeMember(w, "event", std::string("driveRemoved"));
    });
}

std::string volumeMounted(const Drive& drive, const MountedVolume& volume) {
    return aboutDrive(drive, "volumeMounted", [&](JsonWriter& w) { writeMember(w, "volume", volume); });
}

std::string volumeUnmounted(const Drive& drive, const MountedVolume& volume) {
    return aboutDrive(drive, "volumeUnmounted", [&](JsonWriter& w) { writeMember(w, "volume", volume); });
}

std::string openFiles(const Drive& drive, const AccessSummary& counts) {
    return line([&](JsonWriter& w) {
        writeMember(w, "bsdName", drive.bsdName);
        writeMember(w, "event", std::string("openFiles"));
        writeMember(w, "files", static_cast<std::int64_t>(counts.fileCount));
        writeMember(w, "incomplete", counts.incomplete);
        writeMember(w, "name", drive.name);
        writeMember(w, "writing", static_cast<std::int64_t>(counts.writingCount));
    });
}

std::string ejectionStarted(const Drive& drive) { return aboutDrive(drive, "ejectionStarted"); }

std::string ejectionRefused(const Drive& drive, const Diagnosis& diagnosis) {
    return line([&](JsonWriter& w) {
        writeMember(w, "bsdName", drive.bsdName);
        writeMember(w, "event", std::string("ejectionRefused"));
        writeMember(w, "failure", diagnosis.failure);
        writeMember(w, "files", diagnosis.files);
        writeMember(w, "name", drive.name);
    });
}

std::string ejectionProgressing(const Drive& drive, const EjectionProgress& progress) {
    return line([&](JsonWriter& w) {
        writeMember(w, "bsdName", drive.bsdName);
        writeMember(w, "event", std::string("ejectionProgressing"));
        writeMember(w, "holders", progress.holders);
        writeMember(w, "name", drive.name);
        writeMember(w, "phase", progress.phase);
        writeMember(w, "secondsLeft", progress.secondsLeft);
        // The "writing" key is left out entirely when progress.writing holds no value.
        if (progress.writing) writeMember(w, "writing", *progress.writing);
    });
}

std::string ejectionDone(const Drive& drive) { return aboutDrive(drive, "ejectionDone"); }

std::string ejectionFailed(const Drive& drive, const std::string& message) {
    return line([&](JsonWriter& w) {
        writeMember(w, "bsdName", drive.bsdName);
        writeMember(w, "event", std::string("ejectionFailed"));
        writeMember(w, "message", message);
        writeMember(w, "name", drive.name);
    });
}

std::vector<std::string> changes(const Shown& before, const Shown& after) {
    std::vector<std::string> out;
    // Removals come before additions. For example, before {disk2, disk3} and after {disk3, disk4}
    // give driveRemoved(disk2), then driveAdded(disk4), and then volume changes for disk3 alone.
    for (const Drive& old : before.drives)
        if (!find(after.drives, old.bsdName)) out.push_back(driveRemoved(old));
    for (const Drive& now : after.drives)
        if (!find(before.drives, now.bsdName)) out.push_back(driveAdded(now));
    for (const Drive& now : after.drives) {
        const Drive* old = find(before.drives, now.bsdName);
        if (!old) continue;
        for (const MountedVolume& v : old->volumes)
            if (!findVolume(now, v.path)) out.push_back(volumeUnmounted(now, v));
        for (const MountedVolume& v : now.volumes)
            if (!findVolume(*old, v.path)) out.push_back(volumeMounted(now, v));
    }
    // A drive with no counts in `after` yields no line. A drive added in this same step has no
    // counts in `before`, so its first counts are told right away. A removed drive's counts are
    // never told.
    for (const Drive& now : after.drives) {
        auto counted = after.counts.find(now.bsdName);
        if (counted == after.counts.end()) continue;
        auto told = before.counts.find(now.bsdName);
        // Only operator== on AccessSummary decides whether the counts changed.
        if (told == before.counts.end() || !(told->second == counted->second))
            out.push_back(openFiles(now, counted->second));
    }
    return out;
}

std::optional<std::string> relayed(std::string_view datagram) {
    // With exceptions turned off, bad input gives a discarded value rather than a throw, and the
    // is_object test below rejects it.
    const nlohmann::json value = nlohmann::json::parse(datagram, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    auto event = value.find("event");
    auto disk = value.find("bsdName");
    // Both "event" and "bsdName" must be strings; any other keys pass through unchanged.
    if (event == value.end() || !event->is_string() || !isEjectionEvent(event->get<std::string>())) return std::nullopt;
    if (disk == value.end() || !disk->is_string()) return std::nullopt;
    JsonWriter w(false);
    // The object is written again from the parsed value, so its spacing and escaping follow this
    // program's writer, not the sender's.
    writeJSON(w, value);
    return w.text();
}

// The pair comes back as disk first and event second. Unlike relayed, this does not require the
// event to be an ejection.
std::optional<std::pair<std::string, std::string>> subjectOf(std::string_view text) {
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    auto event = value.find("event");
    auto disk = value.find("bsdName");
    if (event == value.end() || !event->is_string() || disk == value.end() || !disk->is_string()) return std::nullopt;
    return std::pair{disk->get<std::string>(), event->get<std::string>()};
}

}  // namespace vantrel::WatchEvents
