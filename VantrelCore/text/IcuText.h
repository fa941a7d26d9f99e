#pragma once
// What the program asks of ICU, the one place that calls it. Most builds
// link these functions with ICU itself; the command-line program instead
// loads them, with Debian's shared ICU, from the module vantrel-unicode.so
// the first time one is called (IcuTextLoader), so that a run that needs
// none of them (--list of drives with plain names) does not load ICU and
// the standard C++ library it brings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::IcuText {

// `a` against `b` in file-manager order for the collation `locale` (empty:
// the root order): case-insensitive, accents kept, digit runs by their
// numeric value. Negative, zero or positive; the bytes' order when no
// collator opens.
int collate(std::string_view a, std::string_view b, const std::string& locale);

// Valid UTF-8 in its canonical composed form (NFC), or nothing when it is
// in that form already.
std::optional<std::string> composedIfDifferent(std::string_view validText);

// Equal, or `part` contained in `text`, once both are case-folded and composed.
bool foldedEquals(std::string_view a, std::string_view b);
bool foldedContains(std::string_view text, std::string_view part);

// Each maximal invalid subpart of `bytes` replaced by U+FFFD.
std::string decodeLossy(std::string_view bytes);

// `value` with at most `maxFractionDigits` digits in the style of `locale`;
// "0" when it cannot be formatted.
std::string formatNumber(double value, int maxFractionDigits, const std::string& locale);

// The pid's digits and the program of the first "dissented by PID n (program)"
// in `text` (digits and spaces of any script), or nothing.
std::optional<std::pair<std::string, std::string>> dissenter(const std::string& text);

// The length in bytes of the UTF-8 character `text` starts with when it is a
// letter or a digit of any script, else 0 (also for bytes that are not UTF-8).
std::size_t letterOrDigitLength(std::string_view text);

// The functions above, as the module hands them to the program.
struct Functions {
    int (*collate)(std::string_view, std::string_view, const std::string&);
    std::optional<std::string> (*composedIfDifferent)(std::string_view);
    bool (*foldedEquals)(std::string_view, std::string_view);
    bool (*foldedContains)(std::string_view, std::string_view);
    std::string (*decodeLossy)(std::string_view);
    std::string (*formatNumber)(double, int, const std::string&);
    std::optional<std::pair<std::string, std::string>> (*dissenter)(const std::string&);
    std::size_t (*letterOrDigitLength)(std::string_view);
};

// The module's one exported symbol, a `const Functions`.
inline constexpr const char* moduleName = "vantrel-unicode.so";
inline constexpr const char* functionsSymbol = "vantrel_icu_text_functions";

}  // namespace vantrel::IcuText
