/*
 * Counts the distinct paths of a diagnosis's regular files and of those opened with "w" or "u";
 * sets make a path opened twice count once. Marked incomplete when the scan was partial or carries
 * a note.
 */
#include "model/AccessSummary.h"

#include <set>

namespace vantrel {

AccessSummary AccessSummary::of(const Diagnosis& diagnosis) {
    std::set<std::string> regular;
    std::set<std::string> writing;
    for (const auto& file : diagnosis.files) {
        if (file.type != "REG") continue;
        regular.insert(file.path);
        if (file.access == "w" || file.access == "u") writing.insert(file.path);
    }
    return AccessSummary{static_cast<int>(regular.size()), static_cast<int>(writing.size()),
                         !diagnosis.complete || diagnosis.note.has_value()};
}

}  // namespace vantrel
