/*
 * Formats sizes by dividing by 1000, up to terabytes, with numbers formatted through ICU in L10n's
 * formatting locale. 1500 gives 1.5 with the kilobytes key, 999 stays whole bytes, and 5e15 stays
 * 5000 terabytes. Negatives count as 0.
 */
#include "text/ByteText.h"

#include "text/IcuText.h"
#include "text/L10n.h"

namespace vantrel::ByteText {

std::string formatNumber(double value, int maxFractionDigits) {
    return IcuText::formatNumber(value, maxFractionDigits, L10n::formattingLocale());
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
