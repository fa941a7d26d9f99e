#include "json/JsonPrinter.h"

#include "text/Utf8.h"

namespace vantrel::JsonPrinter {
namespace {

void writeString(std::string& out, const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void write(std::string& out, const nlohmann::json& v, bool pretty, int depth) {
    auto newline = [&](int level) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<size_t>(level) * 2, ' ');
    };
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {  // std::map keeps keys sorted
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                writeString(out, it.key());
                out += pretty ? " : " : ":";
                write(out, it.value(), pretty, depth + 1);
            }
            newline(depth);
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& element : v) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                write(out, element, pretty, depth + 1);
            }
            newline(depth);
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string: writeString(out, v.get_ref<const std::string&>()); return;
        default: out += v.dump(); return;  // numbers, booleans, null
    }
}

}  // namespace

std::string pretty(const nlohmann::json& value) {
    std::string out;
    write(out, value, true, 0);
    return out;
}

std::string compact(const nlohmann::json& value) {
    std::string out;
    write(out, value, false, 0);
    return out;
}

void print(const nlohmann::json& value, std::FILE* out) {
    std::string text = Utf8::decodeLossy(pretty(value));
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace vantrel::JsonPrinter
