#include "json/JsonWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <new>

namespace vantrel {
namespace {

// What each byte adds when written in a JSON string: 1 for an escape of its
// own ("\n", "\/"), 5 for "\u00XX", 0 for the byte as it is.
constexpr std::array<unsigned char, 256> escapeCost = [] {
    std::array<unsigned char, 256> cost{};
    for (size_t c = 0; c < 0x20; ++c) cost[c] = 5;
    for (const unsigned char c : {'"', '\\', '/', '\b', '\f', '\n', '\r', '\t'}) cost[c] = 1;
    return cost;
}();

// The letter of an escape of its own; 0 for those written "\u00XX".
char shortEscape(unsigned char c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case '\b': return 'b';
        case '\f': return 'f';
        case '\n': return 'n';
        case '\r': return 'r';
        case '\t': return 't';
        default: return 0;
    }
}

}  // namespace

char* JsonWriter::grow(size_t bytes) {
    if (used_ + bytes > capacity_) {
        const size_t capacity = std::max(capacity_ * 2, used_ + bytes + 4096);
        char* larger = static_cast<char*>(std::realloc(buffer_.get(), capacity));
        if (!larger) throw std::bad_alloc();
        (void)buffer_.release();
        buffer_.reset(larger);
        capacity_ = capacity;
    }
    char* at = buffer_.get() + used_;
    used_ += bytes;
    return at;
}

void JsonWriter::put(std::string_view text) { std::copy(text.begin(), text.end(), grow(text.size())); }

void JsonWriter::newline(size_t depth) {
    if (!pretty_) return;
    char* at = grow(1 + depth * 2);
    *at++ = '\n';
    std::fill_n(at, depth * 2, ' ');
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) return;
    if (counts_.back()++ > 0) put(',');
    newline(counts_.size());
}

void JsonWriter::open(char bracket) {
    beforeValue();
    put(bracket);
    counts_.push_back(0);
}

void JsonWriter::close(char bracket) {
    const size_t members = counts_.back();
    counts_.pop_back();
    if (members > 0) newline(counts_.size());
    put(bracket);
}

void JsonWriter::key(std::string_view name) {
    if (counts_.back()++ > 0) put(',');
    newline(counts_.size());
    string(name);
    put(pretty_ ? " : " : ":");
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    // Measured first, then written in one piece, plain runs copied whole: a
    // diagnosis writes thousands of paths.
    size_t extra = 0;
    for (const char c : text) extra += escapeCost[static_cast<unsigned char>(c)];
    char* at = grow(text.size() + extra + 2);
    *at++ = '"';
    size_t plain = 0;  // start of the run of bytes written as they are
    for (size_t i = 0; extra > 0 && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!escapeCost[c]) continue;
        at = std::copy(text.data() + plain, text.data() + i, at);
        plain = i + 1;
        *at++ = '\\';
        if (const char letter = shortEscape(c)) {
            *at++ = letter;
        } else {
            at = std::copy_n("u00", 3, at);
            *at++ = hex[c >> 4];
            *at++ = hex[c & 0xF];
        }
    }
    at = std::copy(text.data() + plain, text.data() + text.size(), at);
    *at = '"';
}

void JsonWriter::value(std::string_view text) {
    beforeValue();
    string(text);
}

void JsonWriter::value(std::int64_t number) {
    beforeValue();
    char digits[24];
    put(std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits)));
}

void JsonWriter::value(std::uint64_t number) {
    beforeValue();
    char digits[24];
    put(std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits)));
}

void JsonWriter::value(bool flag) {
    beforeValue();
    put(flag ? "true" : "false");
}

void JsonWriter::null() {
    beforeValue();
    put("null");
}

}  // namespace vantrel
