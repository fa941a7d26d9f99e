#include "platform/linux/WriteCounterTables.h"

#include <limits>

namespace vantrel::kernel {
namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// A decimal number that fits, with nothing else in it.
std::optional<std::uint64_t> number(std::string_view digits) {
    if (digits.empty() || digits.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (most - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> times(std::optional<std::uint64_t> value, std::uint64_t factor) {
    if (!value || *value > most / factor) return std::nullopt;
    return *value * factor;
}

std::optional<std::uint64_t> plus(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (!a || !b || *a > most - *b) return std::nullopt;
    return *a + *b;
}

// The kibibytes of the line "KEY:   N kB" of a "key: value" table; the key
// must be the whole name before the colon, so "Writeback" never reads
// "WritebackTmp". The first such line counts.
std::optional<std::uint64_t> kibibytesOf(std::string_view table, std::string_view key) {
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string_view::npos) end = table.size();
        std::string_view line = table.substr(start, end - start);
        start = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
        line.remove_prefix(key.size() + 1);
        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
        if (!line.ends_with(" kB")) return std::nullopt;
        line.remove_suffix(3);
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        return times(number(line), 1024);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> writtenBytes(std::string_view stat) {
    // One line of at least seven numbers separated by blanks.
    int field = 0;
    size_t i = 0;
    std::optional<std::uint64_t> written;
    while (i < stat.size()) {
        while (i < stat.size() && (stat[i] == ' ' || stat[i] == '\t')) ++i;
        if (i >= stat.size() || stat[i] == '\n') break;
        size_t end = i;
        while (end < stat.size() && !isBlank(stat[end])) ++end;
        const auto value = number(stat.substr(i, end - i));
        if (!value) return std::nullopt;
        if (++field == 7) written = value;
        i = end;
    }
    // Only a line feed may follow the line.
    if (i < stat.size() && stat.substr(i) != "\n") return std::nullopt;
    return field >= 7 ? times(written, 512) : std::nullopt;
}

std::optional<std::uint64_t> systemPendingBytes(std::string_view meminfo) {
    return plus(kibibytesOf(meminfo, "Dirty"), kibibytesOf(meminfo, "Writeback"));
}

std::optional<std::uint64_t> devicePendingBytes(std::string_view bdiStats) {
    return plus(kibibytesOf(bdiStats, "BdiReclaimable"), kibibytesOf(bdiStats, "BdiWriteback"));
}

}  // namespace vantrel::kernel
