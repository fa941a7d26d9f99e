/*
 * Reads freedesktop key files and the values and command lines inside them, refusing a whole input
 * on the first line or value it cannot read. KeyFile::parse splits the text into lines and keeps
 * each group's keys with their values still escaped. stringValue, booleanValue and listValue then
 * undo the escapes for each value type. shellWords splits an Exec line in two passes: it first
 * cuts words with their quotes kept, then unquote undoes each word. findProgram, expandFieldCodes,
 * shellQuote, execArgument and escapeValue build or resolve the text a session would launch, so
 * that what is written can be read back by the same parsers.
 */
#include "platform/linux/DesktopEntry.h"

#include "text/IcuText.h"
#include "text/Utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vantrel::desktop {
namespace {

// Fixed to the six ASCII whitespace bytes, whatever the process locale is.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A group name: not empty, no brackets, no control characters.
bool groupName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c == '[' || c == ']' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// The length in bytes of the locale character that `rest` starts with, or 0
// when it starts with none: one of "-_.@", or a letter or digit of any script
// in UTF-8. A mark, a symbol or bytes that are not UTF-8 make the whole key
// file invalid for GLib, so for the session.
size_t localeCharacter(std::string_view rest) {
    // Callers never pass an empty `rest`: keyName only calls this while q is below the key's size.
    const char c = rest.front();
    if (c == '-' || c == '_' || c == '.' || c == '@') return 1;
    // ASCII letters and digits without asking ICU.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 1;
    // Anything outside ASCII, such as a UTF-8 letter, is measured here; a 0 stops the locale scan
    // in keyName.
    return IcuText::letterOrDigitLength(rest);
}

// A key: not empty, no brackets or "=", no space at either end, then at
// most one [locale] closing the key.
bool keyName(std::string_view key) {
    // Trace: "Name[de_DE@euro]" stops q at '[' (4), consumes the locale up to ']' and ends at 16,
    // which is the size, so it passes. "Name[de]x" leaves q short of the size and fails. "Name[]"
    // passes, because the locale loop stops at once on ']'.
    size_t q = 0;
    while (q < key.size() && key[q] != '=' && key[q] != '[' && key[q] != ']') ++q;
    if (q == 0 || key.front() == ' ' || key[q - 1] == ' ') return false;
    if (q < key.size() && key[q] == '[') {
        ++q;
        while (q < key.size()) {
            const size_t length = localeCharacter(key.substr(q));
            if (length == 0) break;
            q += length;
        }
        // A locale character that is not allowed, or a missing ']', stops the scan here.
        if (q >= key.size() || key[q] != ']') return false;
        ++q;
    }
    return q == key.size();
}

// Folds case byte by byte with tolower, so only single-byte letters compare equal across case.
bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Undoes the value escapes; with `pieces`, splits at every ";" that is not escaped.
std::optional<std::string> unescape(const std::string& raw, std::vector<std::string>* pieces) {
    // UTF-8 validity is checked on the raw text before any escape is undone.
    if (!Utf8::isValid(raw)) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\\') {
            // Without `pieces` a bare ';' is ordinary text, so stringValue keeps it literally.
            if (pieces && c == ';') {
                pieces->push_back(out);
                out.clear();
            } else {
                out += c;
            }
            continue;
        }
        if (++i == raw.size()) return std::nullopt;  // an escape at the end of the line
        switch (raw[i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // "\;" only has a meaning in list mode; in a plain string it is refused like an
            // unknown escape.
            case ';':
                if (!pieces) return std::nullopt;
                out += ';';
                break;
            default: return std::nullopt;  // an escape the rules do not know
        }
    }
    // A non-empty last piece is pushed, so "a;b;" and "a;b" both give {a, b}, "a;;b" gives {a, "",
    // b}, and "" gives an empty list.
    if (pieces && !out.empty()) pieces->push_back(out);
    return out;
}

// One word of the shell-like line with its quotes undone.
std::optional<std::string> unquote(std::string_view token) {
    std::string out;
    size_t i = 0;
    while (i < token.size()) {
        const char c = token[i];
        // Outside quotes a backslash keeps the next character and drops itself; a backslash before
        // a newline drops both, and a lone final backslash is dropped.
        if (c == '\\') {
            ++i;
            if (i < token.size()) {
                if (token[i] != '\n') out += token[i];
                ++i;
            }
        } else if (c == '\'') {
            const size_t close = token.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            out.append(token.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < token.size()) {
                if (token[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (token[i] == '\\' && i + 1 < token.size() &&
                    std::strchr("\"\\`$\n", token[i + 1]) != nullptr) {
                    out += token[i + 1];
                    i += 2;
                    continue;
                }
                out += token[i++];
            }
            if (!closed) return std::nullopt;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

bool executableFile(const std::string& path) {
    struct stat st;
    // access checks X_OK for the real user, and for a directory it only means the directory can be
    // searched, so directories are excluded.
    if (::access(path.c_str(), X_OK) != 0 || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // Root may "execute" any file; a program has at least one execute bit.
    return ::getuid() != 0 || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

std::optional<KeyFile> KeyFile::parse(std::string_view text) {
    KeyFile file;
    std::string group;
    bool inGroup = false;
    size_t start = 0;
    // A text ending in '\n' gives one last empty line here, which is skipped. Every line is
    // visited once, and the loop stops after the line that reaches the end of the text.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Lines are read as C strings: nothing after a NUL byte counts.
        if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') {
            if (end == text.size()) break;
            continue;
        }
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            for (size_t i = close + 1; i < line.size(); ++i)
                if (line[i] != ' ' && line[i] != '\t') return std::nullopt;
            // The name is everything up to the first ']', so "[a]b]" fails: the rest after the
            // first ']' is "b]", not blanks.
            group = std::string(line.substr(1, close - 1));
            if (!groupName(group)) return std::nullopt;
            // Only the first header sets startGroup. A later header with the same name goes on
            // filling the same map.
            if (!inGroup) file.startGroup = group;
            inGroup = true;
            // Creates the group even when it has no keys, so an empty group still exists in
            // `groups`.
            file.groups[group];
        } else {
            const size_t equals = line.find('=');
            // Leading blanks are already gone, so "  =x" also counts as a line without a key.
            if (equals == std::string_view::npos || equals == 0) return std::nullopt;
            if (!inGroup) return std::nullopt;  // a key before any group
            std::string_view key = line.substr(0, equals);
            while (!key.empty() && blank(key.back())) key.remove_suffix(1);
            // Blanks are trimmed only before '=', so "Name [de]=x" keeps the inner space and
            // keyName refuses it.
            if (!keyName(key)) return std::nullopt;
            std::string_view value = line.substr(equals + 1);
            while (!value.empty() && blank(value.front())) value.remove_prefix(1);
            // Only the start group's Encoding key is checked, case-insensitively; a value such as
            // "utf-8" passes.
            if (group == file.startGroup && key == "Encoding" && !caseInsensitiveEqual(value, "UTF-8"))
                return std::nullopt;
            // A key given twice: the last one holds.
            file.groups[group][std::string(key)] = std::string(value);
        }
        if (end == text.size()) break;
    }
    return file;
}

std::optional<std::string> KeyFile::raw(const std::string& group, const std::string& key) const {
    const auto g = groups.find(group);
    if (g == groups.end()) return std::nullopt;
    const auto k = g->second.find(key);
    if (k == g->second.end()) return std::nullopt;
    return k->second;
}

std::optional<std::string> stringValue(const std::string& raw) { return unescape(raw, nullptr); }

std::optional<bool> booleanValue(const std::string& raw) {
    std::string_view value = raw;
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return std::nullopt;
}

std::optional<std::vector<std::string>> listValue(const std::string& raw) {
    std::vector<std::string> pieces;
    if (!unescape(raw, &pieces)) return std::nullopt;
    return pieces;
}

std::optional<std::vector<std::string>> shellWords(std::string_view line) {
    // First the words, quotes still in; then each word unquoted.
    std::vector<std::string> tokens;
    std::optional<std::string> token;
    char quote = 0;
    // Counts backslashes by parity: in "a\"b" the quote after one backslash leaves the
    // double-quoted word open, while in "a\\" the quote after two backslashes closes it.
    bool escaped = false;  // the previous character was an odd backslash
    auto delimit = [&] {
        if (token) tokens.push_back(std::move(*token));
        token.reset();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // `quote` set to '\\' means an escape is pending outside quotes. Both characters are kept
        // for unquote, except that a backslash-newline pair vanishes as a line continuation.
        if (quote == '\\') {
            if (c != '\n') {
                if (!token) token.emplace();
                *token += '\\';
                *token += c;
            }
            quote = 0;
        } else if (quote == '#') {
            while (i < line.size() && line[i] != '\n') ++i;
            quote = 0;
            if (i == line.size()) break;
        } else if (quote) {
            if (c == quote && !(quote == '"' && escaped)) quote = 0;
            if (!token) token.emplace();
            *token += c;
        } else {
            switch (c) {
                case '\n': delimit(); break;
                case ' ':
                case '\t':
                    if (token && !token->empty()) delimit();
                    break;
                case '\'':
                case '"':
                    // Words keep their quote characters, so '' becomes the two-character token
                    // "''", which unquote turns into an empty word.
                    if (!token) token.emplace();
                    *token += c;
                    quote = c;
                    break;
                case '\\': quote = c; break;
                case '#':
                    // '#' starts a comment only at the line start or after a space or newline; in
                    // "a#b" it is part of the word.
                    if (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\n') {
                        quote = c;
                        break;
                    }
                    [[fallthrough]];
                default:
                    if (!token) token.emplace();
                    *token += c;
                    break;
            }
        }
        escaped = c == '\\' ? !escaped : false;
    }
    delimit();
    // Catches an open quote, a trailing backslash, and a line that is blank or only a comment.
    if (quote || tokens.empty()) return std::nullopt;
    std::vector<std::string> words;
    for (const auto& t : tokens) {
        auto word = unquote(t);
        if (!word) return std::nullopt;
        words.push_back(std::move(*word));
    }
    return words;
}

std::string shellQuote(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::optional<std::string> findProgram(const std::string& word) {
    if (word.find('/') != std::string::npos) {
        if (!executableFile(word)) return std::nullopt;
        if (word.front() == '/') return word;
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd) return std::nullopt;
        // A relative path is joined to the working directory as written, so "./x" becomes
        // "<cwd>/./x".
        std::string path = std::string(cwd) + "/" + word;
        std::free(cwd);
        return path;
    }
    const char* env = std::getenv("PATH");
    const std::string path = env ? env : "/bin:/usr/bin:.";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        // An empty PATH entry, including one left by a leading or trailing ':', means the current
        // directory. With PATH "/usr/bin:", "/usr/bin/w" is tried first and then "./w", which is
        // returned relative.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + word;
        if (executableFile(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::string expandFieldCodes(std::string_view exec, const std::optional<std::string>& name,
                             const std::optional<std::string>& icon, const std::string& entryPath) {
    std::string out;
    for (size_t i = 0; i < exec.size(); ++i) {
        // A '%' at the very end has no code after it and is copied as is.
        if (exec[i] != '%' || i + 1 == exec.size()) {
            out += exec[i];
            continue;
        }
        switch (exec[++i]) {
            case '%': out += '%'; break;
            case 'i':
                if (icon) out += "--icon " + shellQuote(*icon);
                break;
            case 'c':
                if (name) out += shellQuote(*name);
                break;
            // %c and %k are shell-quoted, so a name or path with spaces stays one word for
            // shellWords.
            case 'k': out += shellQuote(entryPath); break;
            default: break;  // files (none at login) and codes that mean nothing
        }
    }
    return out;
}

std::string execArgument(std::string_view word) {
    std::string out;
    std::string piece;
    // Quotes one run between percent signs. An empty run adds nothing, so "50%off" becomes
    // "50"%%"off" and "%" alone becomes %%.
    auto flush = [&] {
        if (piece.empty()) return;
        out += '"';
        for (char c : piece) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
        piece.clear();
    };
    for (char c : word) {
        if (c == '%') {
            flush();
            out += "%%";
        } else {
            piece += c;
        }
    }
    flush();
    // An empty word still has to give an argument, so it is written as "".
    return out.empty() ? "\"\"" : out;
}

// The reverse of stringValue for these four escapes; ';' is left as is, which stringValue reads
// back literally.
std::string escapeValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace vantrel::desktop
