/*
 * Prepares a name for showing among other text. It decodes the name into code points that keep
 * their byte spans, and does nothing further unless some code point is a direction control or lies
 * in a right-to-left block. In that case it writes out each direction control as "<U+XXXX>",
 * except first-strong isolates matched with a closing isolate. It then wraps the result in one
 * more isolate unless the text is already a single isolate from end to end. Bytes that do not form
 * UTF-8 are copied through unchanged.
 */
#include "text/ShownName.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vantrel {
namespace {

constexpr char32_t firstStrongIsolate = 0x2068;
constexpr char32_t popDirectionalIsolate = 0x2069;
// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t invalid = 0xFFFFFFFF;

// Offset and length point into the original bytes, so output copies each character byte for byte.
struct CodePoint {
    size_t offset;
    size_t length;
    char32_t value;  // `invalid` for a byte that starts no UTF-8 sequence
};

// Follows the well-formed UTF-8 table. The second-byte limits for E0, ED, F0 and F4 reject
// overlong forms, surrogates and values above U+10FFFF, and C0, C1, F5–FF and stray continuation
// bytes start nothing. A failed sequence marks only its lead byte invalid and resumes at the next
// byte. So E2 80 AE gives U+202E with length 3, while ED A0 80 gives three invalid points.
std::vector<CodePoint> decode(std::string_view bytes) {
    std::vector<CodePoint> points;
    points.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = p[i];
        size_t length = 1;
        char32_t value = lead;
        unsigned char lower = 0x80, upper = 0xBF;
        if (lead < 0x80) {
            points.push_back({i, 1, lead});
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            if (lead == 0xE0) lower = 0xA0;
            if (lead == 0xED) upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            if (lead == 0xF0) lower = 0x90;
            if (lead == 0xF4) upper = 0x8F;
        } else {
            length = 0;
        }
        // A sequence cut off by the end of the text is invalid.
        bool valid = length > 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = p[i + k];
            if (next < (k == 1 ? lower : 0x80) || next > (k == 1 ? upper : 0xBF)) valid = false;
            value = (value << 6) | (next & 0x3F);
        }
        if (!valid) {
            points.push_back({i, 1, invalid});
            ++i;
            continue;
        }
        points.push_back({i, length, value});
        i += length;
    }
    return points;
}

bool isDirectionControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The blocks of the right-to-left scripts (Hebrew to Arabic Extended-A,
// their presentation forms, and the historic and Adlam planes' blocks); a
// neutral character among them only costs an isolate that changes nothing.
bool isRightToLeft(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

}  // namespace

std::string shownName(std::string_view utf8) {
    const std::vector<CodePoint> points = decode(utf8);
    bool directional = false;
    for (const CodePoint& point : points)
        if (point.value != invalid && (isDirectionControl(point.value) || isRightToLeft(point.value))) {
            directional = true;
            break;
        }
    if (!directional) return std::string(utf8);

    // First-strong isolates with their closing: kept. Every other control is written out.
    std::vector<bool> kept(points.size(), false);
    std::vector<size_t> open;
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].value == firstStrongIsolate) open.push_back(i);
        if (points[i].value == popDirectionalIsolate && !open.empty()) {
            kept[open.back()] = kept[i] = true;
            open.pop_back();
        }
    }
    std::string shown;
    shown.reserve(utf8.size() + 16);
    for (size_t i = 0; i < points.size(); ++i) {
        const CodePoint& point = points[i];
        if (point.value != invalid && isDirectionControl(point.value) && !kept[i]) {
            char written[16];
            // "%04X" gives at least four uppercase hex digits: U+061C becomes "<U+061C>".
            std::snprintf(written, sizeof written, "<U+%04X>", static_cast<unsigned>(point.value));
            shown += written;
        } else {
            shown.append(utf8.substr(point.offset, point.length));
        }
    }
    // Already one isolate from end to end: shown before.
    bool whole = points.size() >= 2 && kept.front() && kept.back() && points.front().value == firstStrongIsolate;
    if (whole) {
        // The first isolate must close at the very end, not before.
        int depth = 0;
        for (size_t i = 0; i + 1 < points.size() && whole; ++i) {
            if (kept[i] && points[i].value == firstStrongIsolate) ++depth;
            if (kept[i] && points[i].value == popDirectionalIsolate) --depth;
            if (depth == 0) whole = false;
        }
    }
    if (whole) return shown;
    return "\u2068" + shown + "\u2069";
}

}  // namespace vantrel
