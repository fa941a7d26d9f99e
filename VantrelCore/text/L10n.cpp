/*
 * Looks up localised texts. It finds the installation's text bundle once from the executable's own
 * path and picks a localisation for the languages named in LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
 * Each localisation's strings table is read at most once per process behind a mutex, and
 * printf-style placeholders are filled with the arguments. An unknown key or a missing table
 * yields the key itself. Locating the bundle aborts the process when it cannot be found, so the
 * first call to text, textIn, appName or VantrelError::key can end the program.
 */
#include "text/L10n.h"

#include "text/StringsTable.h"
#include "text/TextBundle.h"
#include "text/VantrelError.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace vantrel {
namespace {

// An unreadable link gives an empty path, and TextBundle::locate decides what that means.
std::filesystem::path executablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

const TextBundle& textBundle() {
    static const TextBundle bundle = [] {
        auto located = TextBundle::locate(executablePath());
        if (!located) {
            // Only a damaged installation gets here.
            std::fputs("unable to find bundle named Vantrel_VantrelCore\n", stderr);
            std::abort();
        }
        return *located;
    }();
    return bundle;
}

// Tables are read once per language; a missing or unreadable one stays empty.
const StringsTable* table(const std::string& localisation) {
    static std::mutex mutex;
    // A failed load is cached as an empty optional, so a missing table is not reread on every
    // call. Nodes are never erased and do not move, so returned pointers stay valid.
    static std::map<std::string, std::optional<StringsTable>> tables;
    std::lock_guard lock(mutex);
    auto it = tables.find(localisation);
    if (it == tables.end())
        it = tables.emplace(localisation, StringsTable::load(textBundle().tablePath(localisation).string())).first;
    return it->second ? &*it->second : nullptr;
}

// "fr_FR.UTF-8@euro" -> "fr_FR"; "C" and "POSIX" name no language.
std::optional<std::string> languageOf(std::string value) {
    // An empty value, or one that starts with '.' or '@', names no language.
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
    return value;
}

// Adds the language and then its base, skipping any already present, so the first occurrence keeps
// its place: "pt_BR" adds "pt_BR" then "pt", and "zh-Hant" adds "zh".
void addWithBaseLanguage(std::vector<std::string>& out, const std::string& language) {
    auto add = [&](const std::string& l) {
        for (const auto& existing : out)
            if (existing == l) return;
        out.push_back(l);
    };
    add(language);
    auto underscore = language.find_first_of("_-");
    if (underscore != std::string::npos) add(language.substr(0, underscore));
}

// An empty variable counts as unset.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string decimalText(std::int64_t value) { return std::to_string(value); }

// Integers are written in plain decimal with no locale grouping: -1234 becomes "-1234".
std::string asText(const L10nArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument)) return *text;
    return decimalText(std::get<std::int64_t>(argument));
}

}  // namespace

VantrelError VantrelError::key(const std::string& localisationKey) { return message(L10n::text(localisationKey)); }

namespace L10n {

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    // LANGUAGE is a colon-separated list and only counts when a locale is set at all.
    if (const char* list = environment("LANGUAGE")) {
        std::string remaining = list;
        size_t start = 0;
        // `<=` visits an empty last element after a trailing colon, which languageOf discards.
        // "fr:de" yields "fr" (0..2), then "de" (3..5), then stops at start 6.
        while (start <= remaining.size()) {
            size_t end = remaining.find(':', start);
            if (end == std::string::npos) end = remaining.size();
            if (auto language = languageOf(remaining.substr(start, end - start)))
                addWithBaseLanguage(languages, *language);
            start = end + 1;
        }
    }
    // Languages from LANGUAGE come first. With LANGUAGE="de" and LANG="fr_FR.UTF-8", the result is
    // de, fr_FR, fr.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = environment(name)) {
            if (auto language = languageOf(value)) addWithBaseLanguage(languages, *language);
            // A set variable that names no language, such as LC_ALL=C, still stops the search, so
            // LANG is then ignored.
            break;  // the first variable that is set decides, as for setlocale
        }
    }
    return languages;
}

// Follows the same first-set-variable rule. C, POSIX or no variable at all gives "en_US", and a
// value like "de_DE.UTF-8" gives "de_DE".
std::string formattingLocale() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        if (const char* value = environment(name)) {
            if (auto language = languageOf(value)) return *language;
            break;
        }
    }
    return "en_US";
}

// Copies literal bytes and turns "%%" into "%". Unnumbered placeholders take arguments in order,
// while "%n$" picks argument n without moving that counter. A placeholder with no matching
// argument writes nothing. For example, "%2$@ has %1$d" with {3, "disk"} gives "disk has 3", and
// "%d%%" with {50} gives "50%".
std::string fill(const std::string& format, const std::vector<L10nArgument>& arguments) {
    std::string out;
    out.reserve(format.size() + 16);
    size_t nextArgument = 0;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // %[n$][l|ll|h|q|z](@|d|i|u)
        size_t j = i + 1;
        size_t position = 0;
        size_t digitsStart = j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        if (j > digitsStart && j < format.size() && format[j] == '$') {
            position = std::stoul(format.substr(digitsStart, j - digitsStart));
            ++j;
        } else {
            // Digits without '$' are rewound, so "%5d" is no placeholder: its '%' is kept and "5d"
            // is copied as text.
            j = digitsStart;
        }
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'q' || format[j] == 'z')) ++j;
        if (j >= format.size() || (format[j] != '@' && format[j] != 'd' && format[j] != 'i' && format[j] != 'u')) {
            out += c;  // not a placeholder we know: keep it as written
            ++i;
            continue;
        }
        // "%0$@" gives position 0 and so is treated as unnumbered, taking the next argument in
        // order.
        size_t index = position > 0 ? position - 1 : nextArgument++;
        if (index < arguments.size()) out += asText(arguments[index]);
        i = j + 1;
    }
    return out;
}

// Preferred languages are read from the environment on each call, while tables stay cached.
// Without arguments, fill is skipped, so "%%" in the found text stays two characters.
std::string text(const std::string& key, const std::vector<L10nArgument>& arguments) {
    const TextBundle& bundle = textBundle();
    std::string found = key;
    if (auto localisation = bundle.bestLocalisation(preferredLanguages())) {
        if (const StringsTable* strings = table(*localisation)) {
            if (const std::string* value = strings->find(key)) found = *value;
        }
    }
    if (arguments.empty()) return found;
    return fill(found, arguments);
}

std::string textIn(const std::string& language, const std::string& key, const std::vector<L10nArgument>& arguments) {
    std::string found = key;
    // Only `language` itself is offered, with no base language added as preferredLanguages would
    // add.
    if (auto localisation = textBundle().bestLocalisation({language})) {
        if (const StringsTable* strings = table(*localisation)) {
            if (const std::string* value = strings->find(key)) found = *value;
        }
    }
    return arguments.empty() ? found : fill(found, arguments);
}

std::string appName() {
    const TextBundle& bundle = textBundle();
    // Falls back to "Vantrel" when the bundle has no display name.
    return bundle.displayName.value_or("Vantrel");
}

}  // namespace L10n
}  // namespace vantrel
