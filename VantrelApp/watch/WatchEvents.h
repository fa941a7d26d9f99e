#pragma once
// The lines of `vantrel --watch`: one JSON object per line, written by the
// records' own JSON writers, so labels and paths are escaped as in the other
// modes. Every object has an "event" key; those about one drive name it by
// its whole disk ("bsdName").

#include "model/AccessSummary.h"
#include "model/EjectionEvents.h"
#include "records/Diagnosis.h"
#include "records/Drive.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

namespace WatchEvents {

// What the stream has told of the drives: the list, and each drive's open-file
// counts once a pass has seen them (by whole disk).
struct Shown {
    std::vector<Drive> drives;
    std::map<std::string, AccessSummary> counts;
};

std::string drives(const std::vector<Drive>& list);
std::string driveAdded(const Drive& drive);
std::string driveRemoved(const Drive& drive);
std::string volumeMounted(const Drive& drive, const MountedVolume& volume);
std::string volumeUnmounted(const Drive& drive, const MountedVolume& volume);
std::string openFiles(const Drive& drive, const AccessSummary& counts);

std::string ejectionStarted(const Drive& drive);
// The holders as the refusal named them and as the search found them.
std::string ejectionRefused(const Drive& drive, const Diagnosis& diagnosis);
std::string ejectionProgressing(const Drive& drive, const EjectionProgress& progress);
std::string ejectionDone(const Drive& drive);
std::string ejectionFailed(const Drive& drive, const std::string& message);

// The lines that take the stream from `before` to `after`, in this order:
// drives removed, drives added, then for each drive still there its volumes
// unmounted and mounted, then the counts that changed. A drive's counts are
// told once a pass has seen them, and again whenever they change; a drive
// that goes takes its counts with it. Drives are matched by whole disk and
// volumes by mount point.
std::vector<std::string> changes(const Shown& before, const Shown& after);

// An ejection's line as another program sent it, written again by this
// program's writer: nothing unless it is one JSON object whose "event" is
// one of the ejection's and whose "bsdName" is a string.
std::optional<std::string> relayed(std::string_view datagram);
// The whole disk and the event of a relayed line.
std::optional<std::pair<std::string, std::string>> subjectOf(std::string_view line);

}  // namespace WatchEvents
}  // namespace vantrel
