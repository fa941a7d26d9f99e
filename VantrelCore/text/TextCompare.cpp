#include "text/TextCompare.h"

#include "text/IcuText.h"
#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantrel::TextCompare {
namespace {

std::string collationLocale() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string locale(value);
            locale = locale.substr(0, locale.find_first_of(".@"));
            return locale == "C" || locale == "POSIX" ? std::string() : locale;
        }
    }
    return {};
}

// Where the root collation puts each printable ASCII character, letters of
// either case at one place: spaces, punctuation and symbols, then digits,
// then letters. Read from ICU; the tests hold the whole order against it.
constexpr std::string_view rootOrder =
    " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";

constexpr std::array<std::int8_t, 128> rootRanks = [] {
    std::array<std::int8_t, 128> ranks{};
    ranks.fill(-1);
    for (std::size_t i = 0; i < rootOrder.size(); ++i) {
        const auto c = static_cast<unsigned char>(rootOrder[i]);
        ranks[c] = static_cast<std::int8_t>(i);
        if (c >= 'a' && c <= 'z') ranks[c - 'a' + 'A'] = static_cast<std::int8_t>(i);
    }
    return ranks;
}();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Languages whose collation leaves printable ASCII in the root order: no
// contraction such as Danish "aa" or Czech "ch", no letter moved.
bool keepsRootOrder(const std::string& locale) {
    const std::string language = locale.substr(0, locale.find_first_of("_-"));
    for (const char* same : {"", "en", "fr", "de", "es", "it", "pt", "nl"})
        if (language == same) return true;
    return false;
}

// Below U+0300 every character is composed and none combines with the one
// before it: bytes under 0xCC can only encode such characters. Paths are
// checked by the thousand, so eight bytes at a time: a byte is 0xCC or more
// when its high bit is set and its low seven bits reach 0x4C, which adding
// 0x34 to them shows in the high bit without carrying into the next byte.
bool onlyComposedCharacters(std::string_view text) {
    constexpr std::uint64_t everyByte = 0x0101010101010101ULL, highBits = everyByte * 0x80;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if ((((word & ~highBits) + everyByte * 0x34) & word & highBits) != 0) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0xCC) return false;
    return true;
}

}  // namespace

std::optional<int> plainOrder(std::string_view a, std::string_view b, const std::string& locale) {
    if (!keepsRootOrder(locale)) return std::nullopt;
    for (std::string_view text : {a, b})
        for (char c : text)
            if (c < 0x20 || c > 0x7e) return std::nullopt;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Digit runs by their value: leading zeros count for nothing.
            std::size_t aEnd = i, bEnd = j;
            while (aEnd < a.size() && isDigit(a[aEnd])) ++aEnd;
            while (bEnd < b.size() && isDigit(b[bEnd])) ++bEnd;
            if (aEnd - i > 200 || bEnd - j > 200) return std::nullopt;  // ICU splits long runs
            while (i < aEnd && a[i] == '0') ++i;
            while (j < bEnd && b[j] == '0') ++j;
            if (aEnd - i != bEnd - j) return aEnd - i < bEnd - j ? -1 : 1;
            if (const int c = a.substr(i, aEnd - i).compare(b.substr(j, bEnd - j)); c != 0) return c < 0 ? -1 : 1;
            i = aEnd;
            j = bEnd;
            continue;
        }
        const int ra = rootRanks[static_cast<unsigned char>(a[i])], rb = rootRanks[static_cast<unsigned char>(b[j])];
        if (ra != rb) return ra < rb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

int finderCompare(std::string_view a, std::string_view b) {
    const std::string locale = collationLocale();
    if (const std::optional<int> plain = plainOrder(a, b, locale)) return *plain;
    return IcuText::collate(a, b, locale);
}

std::optional<std::string> composedIfDifferent(std::string_view text) {
    if (onlyComposedCharacters(text)) return std::nullopt;
    return IcuText::composedIfDifferent(text);
}

std::optional<std::string> canonical(std::string_view text) {
    if (!Utf8::isValid(text)) return std::nullopt;
    if (auto composed = composedIfDifferent(text)) return composed;
    return std::string(text);
}

namespace {

// Plain ASCII folds to its lower case and is its own composed form: ICU,
// and its data, are only needed beyond it.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool sameLetter(char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

}  // namespace

bool caseInsensitiveEquals(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameLetter);
    return IcuText::foldedEquals(a, b);
}

bool caseInsensitiveContains(std::string_view text, std::string_view part) {
    if (part.empty()) return false;  // as the platform's containment test answers
    if (isAscii(text) && isAscii(part))
        return std::search(text.begin(), text.end(), part.begin(), part.end(), sameLetter) != text.end();
    return IcuText::foldedContains(text, part);
}

}  // namespace vantrel::TextCompare
