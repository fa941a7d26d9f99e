#include "json/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vantrel {

void JsonWriter::newline(size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) return;
    if (counts_.back()++ > 0) out_ += ',';
    newline(counts_.size());
}

void JsonWriter::open(char bracket) {
    beforeValue();
    out_ += bracket;
    counts_.push_back(0);
}

void JsonWriter::close(char bracket) {
    const size_t members = counts_.back();
    counts_.pop_back();
    if (members > 0) newline(counts_.size());
    out_ += bracket;
}

namespace {

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '/'; }

// The letter of an escape of its own ("\n"); 0 for those written "\u00XX".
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
    const size_t at = out_.size();
    out_.resize(at + bytes);
    return out_.data() + at;
}

void JsonWriter::key(std::string_view name) {
    const bool first = counts_.back()++ == 0;
    // The keys of records are plain words: written with what comes before
    // and after them in one piece (a diagnosis writes tens of thousands).
    if (std::none_of(name.begin(), name.end(), [](char c) { return needsEscape(static_cast<unsigned char>(c)); })) {
        const size_t indent = pretty_ ? counts_.size() * 2 : 0;
        char* at = grow((first ? 0 : 1) + (pretty_ ? 1 + indent : 0) + name.size() + (pretty_ ? 5 : 3));
        if (!first) *at++ = ',';
        if (pretty_) {
            *at++ = '\n';
            at = std::fill_n(at, indent, ' ');
        }
        *at++ = '"';
        at = std::copy(name.begin(), name.end(), at);
        std::memcpy(at, pretty_ ? "\" : " : "\":", pretty_ ? 4 : 2);
    } else {
        if (!first) out_ += ',';
        newline(counts_.size());
        string(name);
        out_ += pretty_ ? " : " : ":";
    }
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    // Measured first, then written in one piece.
    size_t escapes = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c)) escapes += shortEscape(c) ? 1 : 5;
    }
    char* at = grow(text.size() + escapes + 2);
    *at++ = '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!needsEscape(c)) {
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
    *at = '"';
}

void JsonWriter::value(std::string_view text) {
    beforeValue();
    string(text);
}

void JsonWriter::value(std::int64_t number) {
    beforeValue();
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void JsonWriter::value(std::uint64_t number) {
    beforeValue();
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void JsonWriter::value(bool flag) {
    beforeValue();
    out_ += flag ? "true" : "false";
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

}  // namespace vantrel
