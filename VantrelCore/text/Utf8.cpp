/*
 * Checks UTF-8 by hand, so that valid text, the common case, needs no ICU call. decodeLossy
 * returns such text as a copy and passes only invalid bytes to IcuText for replacement.
 */
#include "text/Utf8.h"

#include "text/IcuText.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vantrel::Utf8 {

bool isValid(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII go eight bytes at a time, up to the first byte that is not.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t high = word & 0x8080808080808080ULL;
            if (high == 0) {
                p += 8;
                continue;
            }
            // On little-endian machines the lowest set high bit marks the first non-ASCII byte in
            // memory, so p skips the ASCII bytes before it; on other machines those bytes are
            // checked one at a time below.
            if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(high) / 8;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int length;
        // Lead bytes C0, C1, 80 to BF and F5 to FF fail. The bounds on the second byte reject
        // overlong forms and code points above U+10FFFF.
        unsigned char lower = 0x80, upper = 0xBF;
        if (*p >= 0xC2 && *p <= 0xDF) {
            length = 2;
        } else if (*p >= 0xE0 && *p <= 0xEF) {
            length = 3;
            if (*p == 0xE0) lower = 0xA0;
            if (*p == 0xED) upper = 0x9F;  // no surrogates
        } else if (*p >= 0xF0 && *p <= 0xF4) {
            length = 4;
            if (*p == 0xF0) lower = 0x90;
            if (*p == 0xF4) upper = 0x8F;
        } else {
            return false;
        }
        // A sequence cut short by the end of the input is invalid.
        if (end - p < length) return false;
        if (p[1] < lower || p[1] > upper) return false;
        for (int i = 2; i < length; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += length;
    }
    return true;
}

std::string decodeLossy(std::string_view bytes) {
    if (isValid(bytes)) return std::string(bytes);
    return IcuText::decodeLossy(bytes);
}

}  // namespace vantrel::Utf8
