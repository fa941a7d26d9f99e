/*
 * Implements the behaviour of the blocker records: path helpers, the names shown for the process
 * holding a drive, trash detection, and the Diagnosis queries that pick out the blocker's files.
 * Each writeJSON and from_json hands its record to writeRecord or readRecord, which follow that
 * record's RecordFields list. The Diagnosis methods rest on confirmedFiles: blockerName prefers
 * the eject tool's named executable and falls back to the first confirmed file's readable name,
 * and heldByIndexer checks blockerName first.
 */
#include "records/Diagnosis.h"
#include "records/EjectionFailure.h"
#include "records/OpenFile.h"
#include "records/ProcessIdentity.h"
#include "json/JsonPrinter.h"
#include "text/DesktopPrograms.h"

#include "json/RecordReader.h"

#include <string_view>

namespace vantrel {
namespace {

bool isDecimal(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The freedesktop layouts of a volume's trash: ".Trash-UID", or ".Trash/UID"
// (a folder shared by all users, with one folder per user). Only whole
// components count, each after a slash.
bool inFreedesktopTrash(std::string_view path) {
    size_t slash = path.find('/');
    std::string_view previous;
    while (slash != std::string_view::npos) {
        const size_t next = path.find('/', slash + 1);
        const std::string_view component =
            path.substr(slash + 1, next == std::string_view::npos ? std::string_view::npos : next - slash - 1);
        // The prefix comparison runs first, so substr(7) is only reached once the component has at
        // least seven characters; a bare ".Trash-" fails because isDecimal rejects empty text.
        if (component.substr(0, 7) == ".Trash-" && isDecimal(component.substr(7))) return true;
        // Example: "/Volumes/USB/.Trash/501/a.txt" yields the components "Volumes", "USB",
        // ".Trash", "501", and the last one follows ".Trash" and is all digits, so the result is
        // true.
        if (previous == ".Trash" && isDecimal(component)) return true;
        previous = component;
        slash = next;
    }
    return false;
}

}  // namespace

std::string lastPathComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    // A path made only of slashes gives "/", and an empty path gives "".
    if (end == std::string::npos) return path.empty() ? std::string() : "/";
    // Example: for "/Volumes/USB/", end is the index of the final "B" (11), start is 8, and the
    // result is "USB". A path with no slash, such as "name", is returned whole.
    size_t start = path.rfind('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// ProcessIdentity

void writeJSON(JsonWriter& w, const ProcessIdentity& p) { writeRecord(w, p); }

void from_json(const nlohmann::json& j, ProcessIdentity& p) { readRecord(j, p); }

// OpenFile

OpenFile::OpenFile(std::optional<ProcessIdentity> processIdentity, std::int32_t pid, std::string command,
                   std::optional<std::uint32_t> uid, std::string descriptor, std::string access, std::string type,
                   std::string path, std::optional<std::int64_t> bytes)
    : processIdentity(std::move(processIdentity)), pid(pid), command(std::move(command)), uid(uid),
      descriptor(std::move(descriptor)), access(std::move(access)), type(std::move(type)), path(std::move(path)),
      bytes(bytes) {}

OpenFile::OpenFile(std::int32_t pid, std::string command, std::optional<std::uint32_t> uid, std::string descriptor,
                   std::string access, std::string type, std::string path)
    : OpenFile(std::nullopt, pid, std::move(command), uid, std::move(descriptor), std::move(access), std::move(type),
               std::move(path), std::nullopt) {}

std::string OpenFile::id() const { return std::to_string(pid) + ":" + descriptor + ":" + path; }

bool OpenFile::inTrash() const {
    return path.find("/.Trashes/") != std::string::npos || inFreedesktopTrash(path);
}

std::string OpenFile::filename() const { return lastPathComponent(path); }

std::string OpenFile::readableName() const {
    // The preview and indexing services are matched on the command name before any lookup, so they
    // keep these common names whatever DesktopPrograms says.
    if (command.starts_with("QuickLook") || command == "quicklookd") return "Quick Look";
    if (command == "mds" || command.starts_with("mdworker") || command == "mds_stores") return "Spotlight";
    // The desktop's own programs by the name a user knows; the program's
    // path names it whole where the command name was cut short.
    if (processIdentity)
        if (auto known = DesktopPrograms::friendlyName(lastPathComponent(processIdentity->executable))) return *known;
    if (auto known = DesktopPrograms::friendlyName(command)) return *known;
    return command;
}

void writeJSON(JsonWriter& w, const OpenFile& f) { writeRecord(w, f); }

void from_json(const nlohmann::json& j, OpenFile& f) { readRecord(j, f); }

// EjectionFailure

std::optional<std::string> EjectionFailure::name() const {
    // Only the executable's last component is used here, and "mds_stores" is not mapped to
    // Spotlight as it is in readableName.
    if (!executable) return std::nullopt;
    std::string component = lastPathComponent(*executable);
    if (component.starts_with("QuickLook") || component == "quicklookd") return "Quick Look";
    if (component == "mds" || component.starts_with("mdworker")) return "Spotlight";
    if (auto known = DesktopPrograms::friendlyName(component)) return *known;
    return component;
}

void writeJSON(JsonWriter& w, const EjectionFailure& f) { writeRecord(w, f); }

void from_json(const nlohmann::json& j, EjectionFailure& f) { readRecord(j, f); }

// Diagnosis

std::vector<OpenFile> Diagnosis::confirmedFiles() const {
    std::vector<OpenFile> out;
    // Without a pid from the eject tool, no file counts as confirmed.
    if (!failure || !failure->pid) return out;
    for (const auto& f : files)
        if (f.pid == *failure->pid) out.push_back(f);
    return out;
}

std::optional<OpenFile> Diagnosis::primaryFile() const {
    // Takes the first regular file, else the first file of any type, else nothing. Example:
    // confirmed files [DIR, REG] give the REG one.
    const std::vector<OpenFile> candidates = failure && failure->pid ? confirmedFiles() : files;
    for (const auto& f : candidates)
        if (f.type == "REG") return f;
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
}

bool Diagnosis::heldByIndexer() const {
    if (blockerName() == "Spotlight") return true;
    // Once the tool named an executable, that executable alone decides, and the scanned files are
    // not consulted.
    if (failure && failure->executable) return DesktopPrograms::isIndexer(lastPathComponent(*failure->executable));
    const auto confirmed = confirmedFiles();
    if (confirmed.empty()) return false;
    const OpenFile& first = confirmed.front();
    return first.processIdentity ? DesktopPrograms::isIndexer(lastPathComponent(first.processIdentity->executable))
                                 : DesktopPrograms::isIndexer(first.command);
}

std::optional<std::string> Diagnosis::blockerName() const {
    // failure->name() cannot be empty here, because executable is set.
    if (failure && failure->executable) return failure->name();
    auto confirmed = confirmedFiles();
    if (confirmed.empty()) return std::nullopt;
    return confirmed.front().readableName();
}

}  // namespace vantrel
