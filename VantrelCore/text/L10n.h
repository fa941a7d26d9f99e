#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

// One argument for a localised text: a text or an integer.
using L10nArgument = std::variant<std::string, std::int64_t>;

namespace L10n {

// The localised text of `key` with `arguments` filled into its printf-style
// placeholders (%@, %d, %ld, %lld, %u, positional %1$@ ...). A key without a
// text yields the key. Never fails; callable from any thread.
std::string text(const std::string& key, const std::vector<L10nArgument>& arguments = {});

// The same in one language's table (`language` as "en"), whatever the
// user's: for messages that stand for a system tool's own words, which are
// English.
std::string textIn(const std::string& language, const std::string& key,
                   const std::vector<L10nArgument>& arguments = {});

// The application's display name.
std::string appName();

// Fills placeholders of `format` with `arguments` in order; exposed for tests.
std::string fill(const std::string& format, const std::vector<L10nArgument>& arguments);

// The user's preferred languages, most preferred first, from LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG (as "fr_FR", then "fr").
std::vector<std::string> preferredLanguages();

// The ICU locale id that formatting follows (LC_ALL, LC_NUMERIC, LANG).
std::string formattingLocale();

}  // namespace L10n
}  // namespace vantrel
