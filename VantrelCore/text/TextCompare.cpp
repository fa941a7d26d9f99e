#include "text/TextCompare.h"

#include "text/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/ucol.h>
#include <unicode/bytestream.h>
#include <unicode/unistr.h>

#include <cstdlib>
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
    // Below U+0300 every character is composed and none combines with the
    // one before it: bytes under 0xCC can only encode such characters.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0xCC; }))
        return std::nullopt;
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

std::string canonical(std::string_view text) {
    std::string valid = Utf8::decodeLossy(text);
    if (auto composed = composedIfDifferent(valid)) return std::move(*composed);
    return valid;
}

bool caseInsensitiveEquals(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

bool caseInsensitiveContains(std::string_view text, std::string_view part) {
    if (part.empty()) return false;  // as the platform's containment test answers
    return folded(text).indexOf(folded(part)) >= 0;
}

}  // namespace vantrel::TextCompare
