#pragma once
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::TextCompare {

// File-manager order: case-insensitive, digit runs by numeric value, following
// the user's collation locale; canonically equivalent texts compare equal.
// Negative, zero or positive like strcmp.
int finderCompare(std::string_view a, std::string_view b);

// The same order for printable ASCII in the collation `locale` ("" for the
// root), found without ICU; nothing where ICU has to tell (other bytes, a
// language whose collation moves ASCII letters or joins them, a digit run
// too long).
std::optional<int> plainOrder(std::string_view a, std::string_view b, const std::string& locale);

// Sorts stably by the text that `name` returns, in file-manager order. The
// collator is only opened when there is something to order.
template <typename T, typename NameOf>
void stableSortByName(std::vector<T>& items, NameOf name) {
    if (items.size() < 2) return;
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return finderCompare(name(a), name(b)) < 0; });
}

// How paths are compared: on Linux two folders whose names differ only in
// Unicode normalisation (a precomposed "é" or "e" and a combining accent),
// or in invalid bytes, are two folders. So paths are compared as bytes
// first; the composed form only stands in where no candidate has the exact
// bytes and exactly one candidate matches once both sides are composed.
// Invalid UTF-8 is never repaired for a comparison: it matches byte for byte
// or not at all.

// The canonical composed form (NFC), or nothing for invalid UTF-8.
std::optional<std::string> canonical(std::string_view text);

// For valid UTF-8: the composed form when it differs from `text`, otherwise
// nothing (the common case, found without converting the text).
std::optional<std::string> composedIfDifferent(std::string_view validText);

// Case-insensitive and canonical-equivalence-aware tests.
bool caseInsensitiveEquals(std::string_view a, std::string_view b);
bool caseInsensitiveContains(std::string_view text, std::string_view part);

}  // namespace vantrel::TextCompare
