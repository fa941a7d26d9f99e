#include "service/LsofParser.h"

#include "text/TextCompare.h"
#include "text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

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

// What the order needs of a kept file, small so that sorting stays in cache.
struct SortKey {
    bool writable;
    bool regular;
    std::int32_t pid;
    std::uint32_t index;      // into the kept files
    const std::string* path;  // composed; set once all files are in
};

// Reads fields in stream order. Values stay views into the stream until a
// file is kept, so files on other volumes cost no copies.
class Reader {
public:
    Reader(const std::vector<std::string>& mountPaths, size_t streamSize) {
        mounts_.reserve(mountPaths.size());
        for (const auto& m : mountPaths) mounts_.push_back(mountKey(m));
        // A file set with a path takes some fifty bytes of the stream or
        // more; room reserved but never used costs no memory.
        files_.reserve(streamSize / 48);
        keys_.reserve(streamSize / 48);
    }

    void field(char letter, std::string_view value) {
        switch (letter) {
            case 'p':
                flush();
                pid_ = decimal<std::int32_t>(value).value_or(0);
                command_.clear();
                descriptor_ = access_ = type_ = name_ = {};
                uid_.reset();
                size_.reset();
                break;
            case 'c': command_ = Utf8::decodeLossy(value); break;
            case 'u': uid_ = decimal<std::uint32_t>(value); break;
            case 'f':
                if (pid_ > 0) flush();
                descriptor_ = value;
                access_ = type_ = name_ = {};
                size_.reset();
                break;
            case 'a': access_ = value; break;
            case 't': type_ = value; break;
            case 'n': name_ = value; break;
            case 's': size_ = decimal<std::int64_t>(value); break;
            default: break;
        }
    }

    // Keeps the pending file if it has a process, a descriptor and a name on
    // one of the volumes. Changes no state.
    void flush() {
        if (pid_ <= 0 || descriptor_.empty()) return;
        std::string path = Utf8::decodeLossy(name_);
        std::optional<std::string> composed = TextCompare::composedIfDifferent(path);
        const std::string& key = composed ? *composed : path;
        if (std::none_of(mounts_.begin(), mounts_.end(), [&](const std::string& m) { return within(key, m); }))
            return;
        std::string access = Utf8::decodeLossy(access_);
        std::string type = Utf8::decodeLossy(type_);
        const auto index = static_cast<std::uint32_t>(files_.size());
        keys_.push_back(SortKey{access == "w" || access == "u", type == "REG", pid_, index, nullptr});
        if (composed) composedPaths_.emplace(index, std::move(*composed));
        files_.emplace_back(std::nullopt, pid_, command_, uid_, Utf8::decodeLossy(descriptor_), std::move(access),
                            std::move(type), std::move(path), size_);
    }

    // The kept files in order: open for writing first, then regular files,
    // then by pid, then by composed path; ties keep their stream order.
    std::vector<OpenFile> sorted() {
        for (SortKey& key : keys_) {
            auto it = composedPaths_.find(key.index);
            key.path = it == composedPaths_.end() ? &files_[key.index].path : &it->second;
        }
        std::stable_sort(keys_.begin(), keys_.end(), [](const SortKey& a, const SortKey& b) {
            if (a.writable != b.writable) return a.writable;
            if (a.regular != b.regular) return a.regular;
            if (a.pid != b.pid) return a.pid < b.pid;
            return *a.path < *b.path;
        });
        std::vector<OpenFile> out;
        out.reserve(files_.size());
        for (const SortKey& key : keys_) out.push_back(std::move(files_[key.index]));
        return out;
    }

private:
    std::vector<std::string> mounts_;
    std::int32_t pid_ = 0;
    std::string command_;
    std::string_view descriptor_, access_, type_, name_;
    std::optional<std::uint32_t> uid_;
    std::optional<std::int64_t> size_;
    std::vector<OpenFile> files_;
    std::vector<SortKey> keys_;
    std::unordered_map<std::uint32_t, std::string> composedPaths_;  // only the few that differ
};

}  // namespace

bool isWithin(std::string_view path, std::string_view mountPath) {
    return within(TextCompare::canonical(path), mountKey(mountPath));
}

std::vector<OpenFile> parse(std::string_view data, const std::vector<std::string>& mountPaths) {
    Reader reader(mountPaths, data.size());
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
    return reader.sorted();
}

}  // namespace vantrel::LsofParser
