#include "text/ByteText.h"

#include "text/L10n.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <map>
#include <memory>
#include <utility>

namespace vantrel::ByteText {
namespace {

struct FormatterClose {
    void operator()(UNumberFormat* f) const { unum_close(f); }
};
using Formatter = std::unique_ptr<UNumberFormat, FormatterClose>;

// Opening a formatter costs far more than formatting, so each thread keeps
// the ones it opened, by locale and fraction digits.
UNumberFormat* formatter(const std::string& locale, int maxFractionDigits) {
    thread_local std::map<std::pair<std::string, int>, Formatter> cache;
    auto key = std::make_pair(locale, maxFractionDigits);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    Formatter f(unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status));
    if (U_FAILURE(status)) return nullptr;
    unum_setAttribute(f.get(), UNUM_MAX_FRACTION_DIGITS, maxFractionDigits);
    unum_setAttribute(f.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
    return cache.emplace(key, std::move(f)).first->second.get();
}

}  // namespace

std::string formatNumber(double value, int maxFractionDigits) {
    UNumberFormat* f = formatter(L10n::formattingLocale(), maxFractionDigits);
    if (!f) return "0";
    UChar buffer[64];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = unum_formatDouble(f, value, buffer, 64, nullptr, &status);
    if (U_FAILURE(status) || length <= 0) return "0";
    char utf8[256];
    int32_t utf8Length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, buffer, length, &status);
    if (U_FAILURE(status) || utf8Length <= 0) return "0";
    return std::string(utf8, static_cast<size_t>(utf8Length));
}

std::string format(std::int64_t bytes) {
    static const char* const unitKeys[] = {"storage.bytes", "storage.kilobytes", "storage.megabytes",
                                           "storage.gigabytes", "storage.terabytes"};
    double value = bytes < 0 ? 0.0 : static_cast<double>(bytes);
    int unit = 0;
    if (value >= 1000) {
        value /= 1000;
        unit = 1;
        while (value >= 1000 && unit < 4) {
            value /= 1000;
            ++unit;
        }
    }
    return L10n::text(unitKeys[unit], {formatNumber(value, unit == 0 ? 0 : 1)});
}

}  // namespace vantrel::ByteText
