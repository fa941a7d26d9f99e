/*
 * Provides the ICU-backed text functions: collation, NFC composition, case-folded comparison,
 * lossy UTF-8 repair, locale number formatting, a search for a "dissented by PID" phrase, and a
 * letter-or-digit test. ICU objects that are costly to open are cached. Collators are kept once
 * per locale for the whole process behind a mutex, number formatters are kept per thread by locale
 * and fraction digits, and the regex pattern is compiled once. Most public functions fall back to
 * a plain result (byte order, "0", nothing, an empty string) when ICU reports a failure.
 */
#include "text/IcuText.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vantrel::IcuText {
namespace {

// Deleter so the cached unique_ptr closes its collator with ucol_close.
struct CollatorClose {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// Collators are costly to open and safe to share for comparing, so one is
// kept per locale for the life of the process.
const UCollator* collator(const std::string& locale) {
    // The map owns every collator it opens, and entries are never erased. std::map nodes do not
    // move, so the pointers handed out stay valid for the life of the process.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<UCollator, CollatorClose>> collators;
    // The lock is held across the open as well, so two threads asking for the same new locale
    // cannot both open and insert one.
    std::lock_guard lock(mutex);
    auto it = collators.find(locale);
    if (it != collators.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, CollatorClose> c(ucol_open(locale.c_str(), &status));
    // A failed open is not cached: `c` closes whatever it holds, and the next call for this locale
    // tries again.
    if (U_FAILURE(status)) return nullptr;
    ucol_setAttribute(c.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);  // ignore case, keep accents
    // Digit runs compare by value, so "disk9" sorts before "disk10".
    ucol_setAttribute(c.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Decomposed and composed forms of the same accented letter compare equal.
    ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    return collators.emplace(locale, std::move(c)).first->second.get();
}

// Case-folds first and composes last, so the result is in NFC even where folding changed the text.
// If the NFC instance is unavailable, the text is returned folded but uncomposed.
icu::UnicodeString folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.foldCase();
    if (U_SUCCESS(status)) s = nfc->normalize(s, status);
    return s;
}

struct FormatterClose {
    void operator()(UNumberFormat* f) const { unum_close(f); }
};
using Formatter = std::unique_ptr<UNumberFormat, FormatterClose>;

// Opening a formatter costs far more than formatting, so each thread keeps
// the ones it opened, by locale and fraction digits.
UNumberFormat* formatter(const std::string& locale, int maxFractionDigits) {
    // thread_local means no lock is needed and no UNumberFormat is used by two threads at once.
    // Each thread opens its own formatters, and they live until that thread ends.
    thread_local std::map<std::pair<std::string, int>, Formatter> cache;
    auto key = std::make_pair(locale, maxFractionDigits);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    Formatter f(unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status));
    if (U_FAILURE(status)) return nullptr;
    unum_setAttribute(f.get(), UNUM_MAX_FRACTION_DIGITS, maxFractionDigits);
    // Half-even rounding with 0 fraction digits formats 2.5 as "2" and 3.5 as "4".
    unum_setAttribute(f.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
    return cache.emplace(key, std::move(f)).first->second.get();
}

// Compiled once; a pattern is safe to share, each search makes its own matcher.
const icu::RegexPattern* dissenterPattern() {
    // The static local is initialised once even under concurrent first calls. If compiling fails,
    // it stays null for good, and dissenter always returns nothing.
    static const std::unique_ptr<icu::RegexPattern> compiled = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("dissented by PID\\s+(\\d+)\\s+\\(([^\\r\\n]+)\\)"), 0, error, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    return compiled.get();
}

}  // namespace

int collate(std::string_view a, std::string_view b, const std::string& locale) {
    const UCollator* c = collator(locale);
    // With no collator, string_view::compare decides, and its result may be any negative or
    // positive value rather than -1 or 1.
    if (!c) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    // Lengths are passed explicitly, so neither view needs a terminating NUL.
    UCollationResult result = ucol_strcollUTF8(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                               static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::optional<std::string> composedIfDifferent(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    // A failed check returns nothing, just as already-composed text does, so callers cannot tell
    // the two apart. Text already in NFC is never copied.
    if (nfc->isNormalizedUTF8(piece, status) || U_FAILURE(status)) return std::nullopt;
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

bool foldedEquals(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

bool foldedContains(std::string_view text, std::string_view part) { return folded(text).indexOf(folded(part)) >= 0; }

// Each input byte yields at most one UTF-16 unit: a 4-byte sequence gives two units, and an
// invalid byte gives one U+FFFD. Each unit then takes at most 3 UTF-8 bytes. For example, a lone
// 0xFF becomes U+FFFD, then EF BF BD.
std::string decodeLossy(std::string_view bytes) {
    // ICU replaces each maximal invalid subpart with the substitution character.
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> utf16(bytes.size() + 1);
    int32_t utf16Length = 0;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16Length,
                         bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    std::string out(static_cast<size_t>(utf16Length) * 3, '\0');
    int32_t outLength = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, utf16.data(), utf16Length, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(outLength));
    return out;
}

std::string formatNumber(double value, int maxFractionDigits, const std::string& locale) {
    UNumberFormat* f = formatter(locale, maxFractionDigits);
    // "0" doubles as the result when no formatter opens for this locale and digit count.
    if (!f) return "0";
    UChar buffer[64];
    UErrorCode status = U_ZERO_ERROR;
    // Output longer than 64 UTF-16 units is an overflow failure and yields "0".
    int32_t length = unum_formatDouble(f, value, buffer, 64, nullptr, &status);
    if (U_FAILURE(status) || length <= 0) return "0";
    char utf8[256];
    int32_t utf8Length = 0;
    status = U_ZERO_ERROR;
    // 256 bytes hold the UTF-8 of 64 units, at most 192 bytes.
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, buffer, length, &status);
    if (U_FAILURE(status) || utf8Length <= 0) return "0";
    return std::string(utf8, static_cast<size_t>(utf8Length));
}

std::optional<std::pair<std::string, std::string>> dissenter(const std::string& text) {
    const icu::RegexPattern* p = dissenterPattern();
    if (!p) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(p->matcher(input, status));
    // find looks for the first match anywhere in the text, and later matches are ignored.
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::string pid, executable;
    matcher->group(1, status).toUTF8String(pid);
    matcher->group(2, status).toUTF8String(executable);
    if (U_FAILURE(status)) return std::nullopt;
    return std::make_pair(pid, executable);
}

// Reads at most 4 bytes, the longest UTF-8 character. U8_NEXT gives a negative character for an
// ill-formed or truncated sequence. Letter (L) and number (N) categories count, so "é" (C3 A9)
// gives 2 and "-" gives 0.
std::size_t letterOrDigitLength(std::string_view text) {
    if (text.empty()) return 0;
    int32_t length = 0;
    UChar32 character;
    U8_NEXT(text.data(), length, static_cast<int32_t>(std::min<size_t>(text.size(), 4)), character);
    if (character < 0) return 0;
    return (U_GET_GC_MASK(character) & (U_GC_L_MASK | U_GC_N_MASK)) != 0 ? static_cast<size_t>(length) : 0;
}

}  // namespace vantrel::IcuText
