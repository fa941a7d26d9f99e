#pragma once
// Desktop entries (the freedesktop Desktop Entry and Autostart rules) read as
// the session reads them, so that "registered" means "the session will start
// it". GLib's key-file and desktop-entry code is the reference: sessions that
// start autostart entries through it (GNOME's) refuse a whole file for one
// line they cannot parse, and check that the program exists before anything
// else.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::desktop {

// The groups of a key file with their keys and raw values (escapes still
// in), and the first group. Nothing when the text is no valid key file.
struct KeyFile {
    std::string startGroup;
    std::map<std::string, std::map<std::string, std::string>> groups;

    static std::optional<KeyFile> parse(std::string_view text);
    // The raw value of `key` in `group`, if set.
    std::optional<std::string> raw(const std::string& group, const std::string& key) const;
};

// A string value with its escapes (\s \n \t \r \\) undone; nothing for a
// value that is not UTF-8 or holds an escape the rules do not know.
std::optional<std::string> stringValue(const std::string& raw);
// A boolean value ("true", "1", "false", "0", trailing spaces allowed).
std::optional<bool> booleanValue(const std::string& raw);
// A list value, separated by ";" (escaped as "\;").
std::optional<std::vector<std::string>> listValue(const std::string& raw);

// The words of a command line as the desktop's shell-like parser splits
// them: blanks between words, '…' literal, "…" with \ before " ` $ \ and a
// newline, \ outside quotes, # comments. Nothing for unbalanced quotes or an
// empty line.
std::optional<std::vector<std::string>> shellWords(std::string_view line);

// The quoted form of one word, for a command line that shellWords reads back.
std::string shellQuote(std::string_view word);

// The program a command word names, as the session finds it: a path with a
// slash taken as it is, otherwise looked up in PATH; it must be an
// executable file. Nothing when there is none.
std::optional<std::string> findProgram(const std::string& word);

// The Exec value (already unescaped) with its field codes expanded as for a
// launch with no files: %% a percent sign; %f %F %u %U nothing; %i the icon
// option when there is an icon; %c the name; %k the entry's own path; any
// other code nothing.
std::string expandFieldCodes(std::string_view exec, const std::optional<std::string>& name,
                             const std::optional<std::string>& icon, const std::string& entryPath);

// One argument for an Exec value that a session parses back to exactly
// `word`: each piece between percent signs in double quotes, with the
// double quote, backquote, dollar and backslash escaped; the percent signs
// as %% between them (field codes never go inside quotes).
std::string execArgument(std::string_view word);

// A string value as a key file writes it: \ \n \t \r escaped.
std::string escapeValue(std::string_view value);

}  // namespace vantrel::desktop
