#pragma once
#include <cstdint>
#include <string>

namespace vantrel::ByteText {

// A short localised size in decimal units (1 kB = 1000 bytes), such as "1.5 kB".
std::string format(std::int64_t bytes);

// The number part alone: `value` with at most `maxFractionDigits` digits in the
// current locale's style (grouping, decimal separator, half-even rounding).
std::string formatNumber(double value, int maxFractionDigits);

}  // namespace vantrel::ByteText
