/*
 * Builds JSON text in a growable byte buffer. counts_ holds one member count for each open array
 * or object. beforeValue and key use it to put commas before the second and later members and, in
 * pretty mode, a newline indented two spaces per level. key sets afterKey_ so that the value that
 * follows adds no separator of its own. Strings are escaped in one pass into room reserved for the
 * worst case.
 */
#include "json/JsonWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <new>

namespace vantrel {
namespace {

// The bytes a JSON string holds escaped: the control characters, the quote,
// the backslash, and the slash (written "\/" in this layout).
constexpr std::array<bool, 256> escaped = [] {
    std::array<bool, 256> table{};
    for (size_t c = 0; c < 0x20; ++c) table[c] = true;
    for (const unsigned char c : {'"', '\\', '/'}) table[c] = true;
    return table;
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

void JsonWriter::enlarge(size_t bytes) {
    // Growth at least doubles and leaves 4096 bytes of headroom past the request. The pointer is
    // released before reset because realloc has already freed or reused the old block, and a plain
    // reset would free it again.
    const size_t capacity = std::max(capacity_ * 2, used_ + bytes + 4096);
    char* larger = static_cast<char*>(std::realloc(buffer_.get(), capacity));
    if (!larger) throw std::bad_alloc();
    (void)buffer_.release();
    buffer_.reset(larger);
    capacity_ = capacity;
}

void JsonWriter::newline(size_t depth) {
    if (!pretty_) return;
    char* at = room(1 + depth * 2);
    *at++ = '\n';
    wrote(std::fill_n(at, depth * 2, ' '));
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) return;
    // The post-increment tests the count before this member, so the first member gets no comma.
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
    // An empty container closes on the same line, as "[]". Otherwise the bracket goes on its own
    // line at the parent's depth.
    if (members > 0) newline(counts_.size());
    put(bracket);
}

void JsonWriter::key(std::string_view name) {
    // Needs an open object: counts_ must not be empty.
    if (counts_.back()++ > 0) put(',');
    newline(counts_.size());
    string(name);
    put(pretty_ ? std::string_view(" : ") : std::string_view(":"));
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    // Room for the worst case, every byte "\u00XX", then written in one
    // pass: the room costs nothing until it is written.
    char* at = room(text.size() * 6 + 2);
    *at++ = '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!escaped[c]) {
            *at++ = ch;
            continue;
        }
        *at++ = '\\';
        if (const char letter = shortEscape(c)) {
            *at++ = letter;
        } else {
            at = std::copy_n("u00", 3, at);
            *at++ = hex[c >> 4];
            *at++ = hex[c & 0xF];
        }
    }
    *at++ = '"';
    wrote(at);
}

void JsonWriter::value(std::string_view text) {
    beforeValue();
    string(text);
}

void JsonWriter::value(std::int64_t number) {
    beforeValue();
    // 24 bytes hold the longest int64, which is 20 characters with its minus sign.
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
    put(flag ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null() {
    beforeValue();
    put("null");
}

}  // namespace vantrel
