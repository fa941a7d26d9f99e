#include "text/Utf8.h"

#include <unicode/ustring.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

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
            if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(high) / 8;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int length;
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

}  // namespace vantrel::Utf8
