#include "service/LsofParser.h"

#include "text/TextCompare.h"
#include "text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

namespace vantrel::LsofParser {
namespace {

// An optional sign and ASCII digits, nothing else, within T's range.
template <typename T>
std::optional<T> decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 20) return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        if constexpr (std::numeric_limits<T>::is_signed) {
            if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1) return std::nullopt;
            return static_cast<T>(-static_cast<long long>(magnitude - 1) - 1);
        } else {
            if (magnitude != 0) return std::nullopt;
            return T{0};
        }
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(magnitude);
}

// A mount point as compared: one trailing slash dropped, composed form.
std::string mountKey(std::string_view mountPath) {
    if (!mountPath.empty() && mountPath.back() == '/') mountPath.remove_suffix(1);
    return TextCompare::canonical(mountPath);
}

bool within(std::string_view path, std::string_view mount) {
    if (path.size() < mount.size() || path.compare(0, mount.size(), mount) != 0) return false;
    return path.size() == mount.size() || path[mount.size()] == '/';
}

struct Parsed {
    OpenFile file;
    std::string sortPath;  // composed form, for ordering
};

class Reader {
public:
    explicit Reader(const std::vector<std::string>& mountPaths) {
        mounts_.reserve(mountPaths.size());
        for (const auto& m : mountPaths) mounts_.push_back(mountKey(m));
    }

    void field(char letter, std::string_view value) {
        switch (letter) {
            case 'p':
                flush();
                pid_ = decimal<std::int32_t>(value).value_or(0);
                command_.clear();
                descriptor_.clear();
                access_.clear();
                type_.clear();
                name_.clear();
                uid_.reset();
                size_.reset();
                break;
            case 'c': command_ = Utf8::decodeLossy(value); break;
            case 'u': uid_ = decimal<std::uint32_t>(value); break;
            case 'f':
                if (pid_ > 0) flush();
                descriptor_ = Utf8::decodeLossy(value);
                access_.clear();
                type_.clear();
                name_.clear();
                size_.reset();
                break;
            case 'a': access_ = Utf8::decodeLossy(value); break;
            case 't': type_ = Utf8::decodeLossy(value); break;
            case 'n': name_.assign(value); break;
            case 's': size_ = decimal<std::int64_t>(value); break;
            default: break;
        }
    }

    // Keeps the pending file if it has a process, a descriptor and a name on
    // one of the volumes. Changes no state.
    void flush() {
        if (pid_ <= 0 || descriptor_.empty()) return;
        std::string path = Utf8::decodeLossy(name_);
        std::string key = TextCompare::canonical(path);
        bool onVolume = false;
        for (const auto& m : mounts_) {
            if (within(key, m)) {
                onVolume = true;
                break;
            }
        }
        if (!onVolume) return;
        files_.push_back(Parsed{OpenFile(std::nullopt, pid_, command_, uid_, descriptor_, access_, type_,
                                         std::move(path), size_),
                                std::move(key)});
    }

    std::vector<Parsed>& files() { return files_; }

private:
    std::vector<std::string> mounts_;
    std::int32_t pid_ = 0;
    std::string command_, descriptor_, access_, type_;
    std::string name_;  // raw bytes until the file is kept
    std::optional<std::uint32_t> uid_;
    std::optional<std::int64_t> size_;
    std::vector<Parsed> files_;
};

}  // namespace

bool isWithin(std::string_view path, std::string_view mountPath) {
    return within(TextCompare::canonical(path), mountKey(mountPath));
}

std::vector<OpenFile> parse(std::string_view data, const std::vector<std::string>& mountPaths) {
    Reader reader(mountPaths);
    size_t start = 0;
    while (start < data.size()) {
        const void* nul = std::memchr(data.data() + start, '\0', data.size() - start);
        const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data.data()) : data.size();
        std::string_view chunk = data.substr(start, end - start);
        start = end + 1;
        // Each set ends in a line feed, which thus leads the next field.
        size_t skip = 0;
        while (skip < chunk.size() && chunk[skip] == '\n') ++skip;
        chunk.remove_prefix(skip);
        if (chunk.empty()) continue;
        reader.field(chunk.front(), chunk.substr(1));
    }
    reader.flush();

    std::vector<Parsed>& parsed = reader.files();
    std::vector<size_t> order(parsed.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const Parsed& a = parsed[x];
        const Parsed& b = parsed[y];
        if (a.file.writable() != b.file.writable()) return a.file.writable();
        const bool aRegular = a.file.type == "REG", bRegular = b.file.type == "REG";
        if (aRegular != bRegular) return aRegular;
        if (a.file.pid != b.file.pid) return a.file.pid < b.file.pid;
        return a.sortPath < b.sortPath;
    });
    std::vector<OpenFile> out;
    out.reserve(parsed.size());
    for (size_t i : order) out.push_back(std::move(parsed[i].file));
    return out;
}

}  // namespace vantrel::LsofParser
