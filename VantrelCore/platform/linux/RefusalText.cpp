#include "platform/linux/RefusalText.h"

#include "service/EjectionParser.h"

#include <cstdio>

namespace vantrel {
namespace {

constexpr std::string_view phrase = "dissented by PID";

// Control characters as lsof shows them, so that a line stays one line.
std::string escapedControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
    }
    return out;
}

}  // namespace

std::string RefusalText::neutral(const std::string& text) {
    std::string out = escapedControls(text);
    // The reading of a refusal is case-sensitive: in lower case the phrase
    // still reads the same to a person and names nobody to the parser.
    for (size_t at = out.find(phrase); at != std::string::npos; at = out.find(phrase, at + phrase.size()))
        out.replace(at + phrase.size() - 3, 3, "pid");
    return out;
}

void RefusalText::add(const std::string& line) {
    std::string text = neutral(line);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) lines_.push_back(std::move(text));
}

void RefusalText::nameHolder(pid_t pid, const std::string& program) {
    if (pid < 1 || program.empty()) return;
    // This line comes first, so the reading of the refusal stops at it
    // whatever the path holds further on; only a line break could end it
    // early, and those are written out. The reader takes the real path from
    // the process, so nothing else of it is changed here.
    holder_ = "dissented by PID " + std::to_string(pid) + " (" + EjectionParser::oneLine(program) + ")";
}

void RefusalText::nameHolders(const std::set<pid_t>& pids, const std::function<std::string(pid_t)>& programOf,
                              bool everyProcessSeen) {
    if (pids.empty()) return;
    // The one process found holds it for certain, whoever else may too.
    if (pids.size() == 1) {
        nameHolder(*pids.begin(), programOf(*pids.begin()));
        if (holder_) return;
    }
    // A table of thousands may hold the disk in hundreds of processes: the
    // line stays short, and the diagnosis lists every one of them.
    std::string line = std::string("held by ") + (everyProcessSeen ? "" : "at least ") + std::to_string(pids.size()) +
                       (pids.size() == 1 ? " process: " : " processes: ");
    size_t named = 0;
    for (const pid_t pid : pids) {
        if (named == namedHolders) break;
        if (named++ > 0) line += ", ";
        line += "PID " + std::to_string(pid);
        const std::string program = programOf(pid);
        if (!program.empty()) line += " (" + program + ")";
    }
    if (pids.size() > named) line += " and " + std::to_string(pids.size() - named) + " more";
    // Paths of any process may hold the dissenter's phrase or line breaks:
    // the whole line is made neutral, so no part of it names anyone to the
    // parser.
    holder_ = neutral(line);
}

CommandResult RefusalText::result() const {
    CommandResult r;
    r.status = 1;
    if (holder_) r.error = *holder_ + "\n";
    for (const auto& line : lines_) r.error += line + "\n";
    return r;
}

}  // namespace vantrel
