#include "text/TextCompare.h"

#include "text/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/ucol.h>
#include <unicode/bytestream.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace vantrel::TextCompare {
namespace {

struct CollatorClose {
    void operator()(UCollator* c) const { ucol_close(c); }
};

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

// Collators are costly to open and safe to share for comparing, so one is
// kept per locale for the life of the process.
const UCollator* collator() {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<UCollator, CollatorClose>> collators;
    const std::string locale = collationLocale();
    std::lock_guard lock(mutex);
    auto it = collators.find(locale);
    if (it != collators.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, CollatorClose> c(ucol_open(locale.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    ucol_setAttribute(c.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);  // ignore case, keep accents
    ucol_setAttribute(c.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    return collators.emplace(locale, std::move(c)).first->second.get();
}

icu::UnicodeString folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.foldCase();
    if (U_SUCCESS(status)) s = nfc->normalize(s, status);
    return s;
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

int finderCompare(std::string_view a, std::string_view b) {
    const UCollator* c = collator();
    if (!c) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = ucol_strcollUTF8(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                               static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::optional<std::string> composedIfDifferent(std::string_view text) {
    if (onlyComposedCharacters(text)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (nfc->isNormalizedUTF8(piece, status) || U_FAILURE(status)) return std::nullopt;
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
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
    return folded(a) == folded(b);
}

bool caseInsensitiveContains(std::string_view text, std::string_view part) {
    if (part.empty()) return false;  // as the platform's containment test answers
    if (isAscii(text) && isAscii(part))
        return std::search(text.begin(), text.end(), part.begin(), part.end(), sameLetter) != text.end();
    return folded(text).indexOf(folded(part)) >= 0;
}

}  // namespace vantrel::TextCompare
