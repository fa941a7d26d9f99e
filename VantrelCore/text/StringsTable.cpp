#include "text/StringsTable.h"

#include <fstream>
#include <sstream>

namespace vantrel {
namespace {

// Holds only a view, so the source must outlive the reader, as it does within parse.
class TableReader {
public:
    explicit TableReader(std::string_view s) : s_(s) {}

    // Skips trailing space and comments first, so a table that ends in a comment is complete.
    bool atEnd() {
        skipSpaceAndComments();
        return pos_ >= s_.size();
    }

    bool expect(char c) {
        skipSpaceAndComments();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::optional<std::string> quoted() {
        if (!expect('"')) return std::nullopt;
        std::string out;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return std::nullopt;
            char e = s_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'U':
                case 'u': {
                    // A UTF-16 unit in four hexadecimal digits; a character
                    // beyond them as two such, a pair of surrogates.
                    std::optional<unsigned> code = unit();
                    if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return std::nullopt;  // half a pair, alone
                    if (*code >= 0xD800 && *code < 0xDC00) {
                        if (s_.substr(pos_, 2) != "\\U" && s_.substr(pos_, 2) != "\\u") return std::nullopt;
                        pos_ += 2;
                        const std::optional<unsigned> low = unit();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                        code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    appendUtf8(out, *code);
                    break;
                }
                default: out += e; break;  // \" \\ and any other escaped character
            }
        }
        return std::nullopt;
    }

private:
    // Four hexadecimal digits, and nothing else; nothing when they are not there.
    std::optional<unsigned> unit() {
        // Fewer than four characters left is a failure. The cursor may have moved on a failure,
        // but the caller then gives up on the whole string.
        if (s_.size() - pos_ < 4) return std::nullopt;
        unsigned value = 0;
        for (size_t end = pos_ + 4; pos_ < end; ++pos_) {
            const char c = s_[pos_];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }

    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    void skipSpaceAndComments() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (s_.substr(pos_, 2) == "//") {
                size_t end = s_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? s_.size() : end + 1;
            } else if (s_.substr(pos_, 2) == "/*") {
                // An unterminated block comment runs to the end of the source.
                size_t end = s_.find("*/", pos_ + 2);
                pos_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else if (pos_ == 0 && s_.substr(0, 3) == "\xEF\xBB\xBF") {
                pos_ = 3;  // byte order mark
            } else {
                return;
            }
        }
    }

    std::string_view s_;
    size_t pos_ = 0;
};

}  // namespace

// An empty or comment-only source gives an empty table, not nothing.
std::optional<StringsTable> StringsTable::parse(std::string_view source) {
    StringsTable table;
    TableReader reader(source);
    while (!reader.atEnd()) {
        auto key = reader.quoted();
        if (!key || !reader.expect('=')) return std::nullopt;
        auto value = reader.quoted();
        if (!value || !reader.expect(';')) return std::nullopt;
        // A repeated key keeps its last value.
        table.entries_[*key] = *value;
    }
    return table;
}

// A file that cannot be opened gives nothing; an unparsable one also gives nothing, through parse.
std::optional<StringsTable> StringsTable::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return parse(buffer.str());
}

// The pointer stays valid while the table lives unchanged; an absent key gives null.
const std::string* StringsTable::find(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace vantrel
