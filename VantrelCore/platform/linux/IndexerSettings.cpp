/*
 * Reads the settings of two file indexers and decides whether a drive's path gets indexed.
 * Tracker's come from a listing of lines "schema key value", with values in GVariant text form;
 * Baloo's come from a KConfig file. Each parser returns nothing on any form it does not
 * understand, and decide gives no switch unless every installed indexer's settings read.
 * balooSwitched splits the file with kconfigLines, edits the [General] lists in place while
 * keeping every other line as written, re-reads the halfway result with baloo to see whether a
 * folder entry is still needed, and writes the lines back.
 */
#include "platform/linux/IndexerSettings.h"

#include "text/PathText.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>

namespace vantrel::IndexerSettings {
namespace {

// Only listing lines that start with this schema name and a space are read.
constexpr const char* trackerSchema = "org.freedesktop.Tracker3.Miner.Files";

// Encodes one code point as 1 to 4 UTF-8 bytes: 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3
// and 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads exactly `digits` hex characters from `at`; a short text or any non-hex character gives
// nothing. "00e9" with 4 digits gives 0xE9.
std::optional<std::uint32_t> hexValue(const std::string& text, size_t at, size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
        else return std::nullopt;
    }
    return value;
}

// One GVariant string literal starting at `i` (a quote); moves `i` past it.
std::optional<std::string> stringLiteral(const std::string& text, size_t& i) {
    // The opening quote is kept, so ' and " each close only a literal of their own kind.
    const char quote = text[i++];
    std::string out;
    while (i < text.size()) {
        char c = text[i++];
        if (c == quote) return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the literal unfinished.
        if (i >= text.size()) return std::nullopt;
        c = text[i++];
        switch (c) {
        case '\\': case '\'': case '"': out += c; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'u':
        case 'U': {
            const size_t digits = c == 'u' ? 4 : 8;
            const auto code = hexValue(text, i, digits);
            // A value beyond the Unicode range is refused; `i` moves past the digits only after
            // they read.
            if (!code || *code > 0x10FFFF) return std::nullopt;
            appendUtf8(out, *code);
            i += digits;
            break;
        }
        default: return std::nullopt;  // a form we do not know is not guessed at
        }
    }
    // The text ended before the closing quote.
    return std::nullopt;
}

void skipSpaces(const std::string& text, size_t& i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
}

// Whether `path` is `folder` or lies below it. An empty folder holds nothing and "/" holds
// everything; "/media/me" holds "/media/me/STICK" but not "/media/meta".
bool startsWithFolder(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// Tracker's folder words: "$HOME" and "&NAME" (the XDG special folders,
// which live in the home folder) are resolved as far as they matter here.
std::string trackerFolder(const std::string& word, const std::string& home) {
    if (word == "$HOME" || word == "~") return home;
    // substr(5) keeps the slash: "$HOME/Music" with home "/home/me" gives "/home/me/Music".
    if (word.rfind("$HOME/", 0) == 0) return home + word.substr(5);
    if (word.rfind("~/", 0) == 0) return home + word.substr(1);
    // "&NAME" becomes a folder of that very name in the home folder.
    if (!word.empty() && word[0] == '&') return home + "/" + word.substr(1);
    return word;
}

// ---- KConfig ----

struct Line {
    std::string text;       // as written, without its newline
    std::string group;      // the group it belongs to
    std::string key;        // the key without its [...] options; empty for other lines
    bool expands = false;   // [$e]
    // It indexes `text` just past the "=", so the value keeps any spaces written after it.
    size_t valueAt = 0;     // where the value starts in `text`
};

// Only spaces and tabs are trimmed; an all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::vector<Line>> kconfigLines(const std::string& text) {
    // A NUL means the file is not KConfig text, and the whole file is refused.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    std::vector<Line> lines;
    std::string group;
    std::istringstream in(text);
    std::string raw;
    // Every line is kept, blanks and comments too, so the file can be written back as it stood.
    while (std::getline(in, raw)) {
        // A line before any group header has an empty group.
        Line line{raw, group, {}, false, 0};
        const std::string body = trimmed(raw);
        if (body.empty() || body[0] == '#') {
            lines.push_back(line);
            continue;
        }
        if (body[0] == '[') {
            // "[Group]" or nested "[A][B]"; anything after the last "]" is not KConfig.
            if (body.back() != ']') return std::nullopt;
            // The group is the whole header with its brackets, so lookups compare against
            // "[General]", and a nested "[A][B]" is one group string.
            group = body;
            line.group = group;
            lines.push_back(line);
            continue;
        }
        // The first "=" splits key from value, so a value may itself hold "=".
        const size_t equals = raw.find('=');
        // A line that is none of blank, comment, header or key=value refuses the whole file.
        if (equals == std::string::npos) return std::nullopt;
        std::string key = trimmed(raw.substr(0, equals));
        const size_t options = key.find('[');
        if (options != std::string::npos) {
            if (key.back() != ']') return std::nullopt;
            // "$e" anywhere among the key's options marks the value for expansion, as in
            // "folders[$e]=...".
            line.expands = key.find("$e", options) != std::string::npos;
            key = trimmed(key.substr(0, options));
        }
        // A line such as "=x" or "[$e]=x" has no key and refuses the file.
        if (key.empty()) return std::nullopt;
        line.key = key;
        line.valueAt = equals + 1;
        lines.push_back(line);
    }
    return lines;
}

// A list value split at its unescaped commas, each entry as written.
std::vector<std::string> rawEntries(const std::string& value) {
    std::vector<std::string> entries;
    std::string current;
    for (size_t i = 0; i < value.size(); ++i) {
        // An escaped character stays with its backslash, so "\," does not split: "a\,b,c" gives
        // "a\,b" and "c". An empty value gives no entries, while "a," gives "a" and "".
        if (value[i] == '\\' && i + 1 < value.size()) {
            current += value[i];
            current += value[++i];
        } else if (value[i] == ',') {
            entries.push_back(current);
            current.clear();
        } else {
            current += value[i];
        }
    }
    if (!current.empty() || !entries.empty()) entries.push_back(current);
    return entries;
}

// One entry as a path: escapes undone, "$HOME" expanded where the key asks.
std::string entryPath(const std::string& raw, bool expands, const std::string& home) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            // \s is a space, \xHH a byte; any other escaped character, or an \x without two hex
            // digits, stands for itself.
            switch (next) {
            case 's': out += ' '; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x':
                if (auto code = hexValue(raw, i + 1, 2)) {
                    out += static_cast<char>(*code);
                    i += 2;
                } else {
                    out += next;
                }
                break;
            default: out += next;
            }
        } else if (expands && c == '$') {
            if (raw.compare(i, 2, "$$") == 0) {
                out += '$';
                ++i;
            } else if (raw.compare(i, 5, "$HOME") == 0) {
                out += home;
                // Together with the loop's own step this passes all five characters of "$HOME".
                i += 4;
            } else if (raw.compare(i, 7, "${HOME}") == 0) {
                out += home;
                i += 6;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    // Trimmed and without a trailing slash, so "/media/x/ " compares equal to "/media/x".
    return withoutTrailingSlash(trimmed(out));
}

std::vector<std::string> listPaths(const Line& line, const std::string& home) {
    std::vector<std::string> paths;
    for (const auto& raw : rawEntries(line.text.substr(line.valueAt)))
        if (!trimmed(raw).empty()) paths.push_back(entryPath(raw, line.expands, home));
    return paths;
}

// A path that can be written into a KConfig list as it is: none of the
// characters that list, escape or expansion rules would change.
bool writableEntry(const std::string& path) {
    // Control characters, comma, backslash, dollar and semicolon are refused; so is a leading or
    // trailing space, which reading would trim away.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == ',' || c == '\\' || c == '$' || c == ';') return false;
    return !path.empty() && path.front() != ' ' && path.back() != ' ';
}

}  // namespace

// Accepts an optional "@as" mark and then either "[]" or quoted strings separated by commas, with
// only spaces and tabs between; "@as []" gives an empty list.
std::optional<std::vector<std::string>> stringArray(const std::string& text) {
    size_t i = 0;
    skipSpaces(text, i);
    if (text.compare(i, 3, "@as") == 0) {
        i += 3;
        skipSpaces(text, i);
    }
    if (i >= text.size() || text[i] != '[') return std::nullopt;
    ++i;
    std::vector<std::string> out;
    skipSpaces(text, i);
    if (i < text.size() && text[i] == ']') {
        ++i;
    } else {
        for (;;) {
            skipSpaces(text, i);
            if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) return std::nullopt;
            auto value = stringLiteral(text, i);
            if (!value) return std::nullopt;
            out.push_back(std::move(*value));
            skipSpaces(text, i);
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < text.size() && text[i] == ']') {
                ++i;
                break;
            }
            // After an element comes neither a comma nor the closing bracket.
            return std::nullopt;
        }
    }
    skipSpaces(text, i);
    // Anything after the closing bracket refuses the whole value.
    if (i != text.size()) return std::nullopt;
    return out;
}

std::optional<Tracker> tracker(const std::string& listing) {
    std::map<std::string, std::string> values;
    std::istringstream in(listing);
    std::string line;
    const std::string prefix = std::string(trackerSchema) + " ";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        const size_t space = line.find(' ', prefix.size());
        if (space == std::string::npos) continue;
        // The key runs up to the next space; for a key listed twice, the last line wins.
        values[line.substr(prefix.size(), space - prefix.size())] = line.substr(space + 1);
    }
    Tracker settings;
    const auto removable = values.find("index-removable-devices");
    // Only the exact words "true" and "false" are read.
    if (removable == values.end() || (removable->second != "true" && removable->second != "false")) return std::nullopt;
    settings.indexRemovableDevices = removable->second == "true";
    const std::pair<const char*, std::vector<std::string>*> arrays[] = {
        {"index-recursive-directories", &settings.recursiveFolders},
        {"index-single-directories", &settings.singleFolders},
        {"ignored-directories-with-content", &settings.markers},
    };
    for (const auto& [key, target] : arrays) {
        const auto found = values.find(key);
        // All three lists must be present and read; any one missing or malformed refuses the
        // settings.
        if (found == values.end()) return std::nullopt;
        auto parsed = stringArray(found->second);
        if (!parsed) return std::nullopt;
        *target = std::move(*parsed);
    }
    return settings;
}

std::vector<std::string> safeMarkers(const std::vector<std::string>& markers) {
    std::vector<std::string> out;
    for (const auto& name : markers) {
        // Only plain names are kept, so a marker joined to a folder names one entry in that
        // folder; ".", "..", and names holding a slash or a NUL are dropped.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            continue;
        out.push_back(name);
    }
    return out;
}

namespace {

// A place of Tracker's own at `path` or on it (below it): indexed whatever
// `path` holds.
bool placeAtOrOn(const Tracker& settings, const std::string& home, const std::string& path) {
    // With removable devices indexed, each drive is a place of its own, whatever the folders say.
    if (settings.indexRemovableDevices) return true;  // each drive is a place of its own
    for (const auto* folders : {&settings.recursiveFolders, &settings.singleFolders})
        for (const auto& word : *folders)
            if (startsWithFolder(withoutTrailingSlash(trackerFolder(word, home)), path)) return true;
    return false;
}

// A recursive place above `path` that reaches it: one on the same file system.
bool reachedFromAbove(const Tracker& settings, const std::string& home, const std::string& path, bool mountRoot) {
    // A mount root is a file system of its own, so no folder above it reaches it.
    if (mountRoot) return false;
    for (const auto& word : settings.recursiveFolders) {
        const std::string folder = withoutTrailingSlash(trackerFolder(word, home));
        // A folder equal to the path is a place at it and is left to placeAtOrOn.
        if (folder != path && startsWithFolder(path, folder)) return true;
    }
    return false;
}

}  // namespace

bool trackerCovers(const Tracker& settings, const std::string& home, const std::string& path, bool mountRoot) {
    const std::string folder = withoutTrailingSlash(path);
    return placeAtOrOn(settings, home, folder) || reachedFromAbove(settings, home, folder, mountRoot);
}

bool trackerObeysMarker(const Tracker& settings, const std::string& home, const std::string& path, bool mountRoot) {
    const std::string folder = withoutTrailingSlash(path);
    // A marker counts only when the path is reached from above and holds no place of Tracker's
    // own, which would be indexed whatever marker it holds.
    return !placeAtOrOn(settings, home, folder) && reachedFromAbove(settings, home, folder, mountRoot);
}

std::optional<Baloo> baloo(const std::string& text, const std::string& home) {
    const auto lines = kconfigLines(text);
    if (!lines) return std::nullopt;
    Baloo settings;
    // With no "folders" key, the home folder alone is indexed.
    settings.folders = {withoutTrailingSlash(home)};
    for (const auto& line : *lines) {
        if (line.key.empty()) continue;
        // For a key written twice, the later line wins; keys in other groups are ignored.
        if (line.group == "[General]" && line.key == "folders") settings.folders = listPaths(line, home);
        if (line.group == "[General]" && line.key == "exclude folders") settings.excludeFolders = listPaths(line, home);
        if (line.group == "[Basic Settings]" && line.key == "Indexing-Enabled") {
            const std::string value = trimmed(line.text.substr(line.valueAt));
            // An Indexing-Enabled value that is not "true" or "false" refuses the file.
            if (value != "true" && value != "false") return std::nullopt;
            settings.enabled = value == "true";
        }
    }
    return settings;
}

bool balooCovers(const Baloo& settings, const std::string& mountPath) {
    if (!settings.enabled) return false;
    const std::string path = withoutTrailingSlash(mountPath);
    // The plus one keeps zero free for "no match". With folders ["/home/me"] and exclude
    // ["/home/me/big"], path "/home/me/big/x" gets 9 against 13 and is not covered; on a tie,
    // exclusion wins.
    size_t included = 0, excluded = 0;  // the length of the closest folder of each list, plus one
    for (const auto& folder : settings.folders)
        if (startsWithFolder(path, folder)) included = std::max(included, folder.size() + 1);
    for (const auto& folder : settings.excludeFolders)
        if (startsWithFolder(path, folder)) excluded = std::max(excluded, folder.size() + 1);
    return included > excluded;
}

std::optional<std::string> balooSwitched(const std::string& text, const std::string& home, const std::string& mountPath,
                                         bool disabled) {
    const std::string path = withoutTrailingSlash(mountPath);
    // The path goes into the list as written, so one that reading would change is refused.
    if (!writableEntry(path)) return std::nullopt;
    auto lines = kconfigLines(text);
    if (!lines) return std::nullopt;
    const auto current = baloo(text, home);
    // The file must read as Baloo settings before anything is edited.
    if (!current) return std::nullopt;

    // The list of `key` in [General] without `path`, and with it when `add`.
    auto edit = [&](const std::string& key, bool add) {
        Line* found = nullptr;
        for (auto& line : *lines)
            if (line.group == "[General]" && line.key == key) found = &line;
        if (!found) {
            if (!add) return;
            // A missing key means Baloo's default list; "folders" defaults to home.
            std::string value = key == "folders" ? withoutTrailingSlash(home) + "/," + path + "/" : path + "/";
            Line added{key + "=" + value, "[General]", key, false, key.size() + 1};
            // Where KConfig itself would write it: among the group's keys, in order.
            auto at = lines->end();
            for (auto it = lines->begin(); it != lines->end(); ++it) {
                if (it->group != "[General]") continue;
                // Inserted after the header, or before the first key that sorts after this one, or
                // else after the group's last key.
                if (it->key.empty() && trimmed(it->text) == "[General]") at = it + 1;
                if (!it->key.empty()) {
                    if (it->key > key) {
                        at = it;
                        break;
                    }
                    at = it + 1;
                }
            }
            // With no [General] group at all, one is appended with the new line.
            if (at == lines->end() && std::none_of(lines->begin(), lines->end(), [](const Line& l) {
                    return l.key.empty() && trimmed(l.text) == "[General]";
                })) {
                // A blank line goes before the new group unless the file already ends in one.
                if (!lines->empty() && !trimmed(lines->back().text).empty()) lines->push_back(Line{"", "", {}, false, 0});
                lines->push_back(Line{"[General]", "[General]", {}, false, 0});
                lines->push_back(added);
            } else {
                lines->insert(at, added);
            }
            return;
        }
        std::string value;
        for (const auto& raw : rawEntries(found->text.substr(found->valueAt))) {
            // Other entries keep their written form; only blank ones and those reading as `path`
            // are dropped.
            if (trimmed(raw).empty() || entryPath(raw, found->expands, home) == path) continue;
            value += (value.empty() ? "" : ",") + raw;
        }
        if (add) {
            // A list may end in a backslash that escapes nothing, which reads
            // as itself; a comma after it would be taken for an escaped one.
            size_t backslashes = 0;
            while (backslashes < value.size() && value[value.size() - 1 - backslashes] == '\\') ++backslashes;
            // An odd run means the last backslash escapes nothing; doubling it keeps the next
            // comma a separator: "a\" becomes "a\\,/media/x/".
            if (backslashes % 2 == 1) value += '\\';
            value += (value.empty() ? "" : ",") + path + "/";
        }
        // A list left empty goes with its key: Baloo's default is then in
        // force again. Every line of the key goes: an earlier one, passed over
        // while this one stood, would otherwise come into force instead.
        if (value.empty() && trimmed(found->text.substr(found->valueAt)).size() > 0)
            std::erase_if(*lines, [&](const Line& line) { return line.group == "[General]" && line.key == key; });
        else
            found->text = found->text.substr(0, found->valueAt) + value;
    };

    // Disabling takes the path out of "folders" and adds it to "exclude folders"; enabling takes
    // it out of the exclusions and adds a folder entry only if one is still needed.
    if (disabled) {
        edit("folders", false);
        edit("exclude folders", true);
    } else {
        edit("exclude folders", false);
        // Still outside every folder Baloo looks at (its defaults count): add it.
        const std::string halfway = [&] {
            std::string out;
            // The lines as they stand after the first edit, read again below.
            for (const auto& line : *lines) out += line.text + "\n";
            return out;
        }();
        const auto after = baloo(halfway, home);
        if (!after) return std::nullopt;
        Baloo enabledCopy = *after;
        // Forced on, so coverage is judged by the lists alone, not by the global switch.
        enabledCopy.enabled = true;
        if (!balooCovers(enabledCopy, path)) edit("folders", true);
    }
    std::string out;
    for (size_t i = 0; i < lines->size(); ++i) {
        out += (*lines)[i].text;
        // The last line gets a newline only when the original text ended with one; an empty
        // original gets a newline after every line.
        if (i + 1 < lines->size() || text.empty() || text.back() == '\n') out += "\n";
    }
    return out;
}

Decision decide(const Indexers& indexers, const std::string& home, const std::string& path, bool mountRoot) {
    // With no indexer installed, there is nothing to switch.
    if (!indexers.trackerInstalled && !indexers.balooInstalled) return {IndexingDecider::noIndexer, SettingsOf::none};
    // The switch changes nothing unless every indexer's settings read.
    if (indexers.trackerInstalled && !indexers.tracker)
        return {IndexingDecider::settingsUnreadable, SettingsOf::tracker};
    if (indexers.balooInstalled && !indexers.baloo) return {IndexingDecider::settingsUnreadable, SettingsOf::baloo};
    if (indexers.trackerInstalled) {
        const Tracker& tracker = *indexers.tracker;
        if (trackerCovers(tracker, home, path, mountRoot)) {
            // Tracker reaches the path only from above and obeys markers there, so a marker on the
            // drive switches it off; otherwise Tracker's own settings index it.
            if (trackerObeysMarker(tracker, home, path, mountRoot)) return {IndexingDecider::driveSwitch, SettingsOf::none};
            return {tracker.indexRemovableDevices ? IndexingDecider::removableIndexed : IndexingDecider::indexerPlace,
                    SettingsOf::tracker};
        }
    }
    // Reached when Tracker is absent or leaves the path out, and Baloo is indexing.
    if (indexers.balooInstalled && indexers.baloo->enabled) return {IndexingDecider::driveSwitch, SettingsOf::none};
    // Tracker is installed but leaves the drive out, and Baloo is absent or off.
    if (indexers.trackerInstalled) return {IndexingDecider::removableLeftOut, SettingsOf::tracker};
    // Only Baloo is installed, and its indexing is off.
    return {IndexingDecider::indexerOff, SettingsOf::baloo};
}

}  // namespace vantrel::IndexerSettings
