#include "service/LsofParser.h"

#include "text/TextCompare.h"
#include "text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <deque>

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

// A kept file set, still as views into the stream: the records are built
// only once the order is known, straight into the result.
struct Kept {
    std::string_view descriptor, access, type;
    std::string_view path;      // valid UTF-8: the name itself, or its repair held aside
    std::string_view sortPath;  // the composed path: the same, or text held aside
    std::optional<std::int64_t> size;
    std::int32_t pid;
    std::uint32_t process;  // the command and user it was seen with
    bool writable;
    bool regular;
};

// What the order needs of a kept file, small so that sorting moves little.
struct SortKey {
    bool writable;
    bool regular;
    std::int32_t pid;
    std::uint32_t index;
    std::string_view path;
};

struct ProcessFields {
    std::string command;
    std::optional<std::uint32_t> uid;
};

// Reads fields in stream order and keeps the file sets that lie on one of
// the volumes. Files on other volumes cost no copies.
class Reader {
public:
    Reader(const std::vector<std::string>& mountPaths, size_t streamSize) {
        mounts_.reserve(mountPaths.size());
        for (const auto& m : mountPaths) mounts_.push_back(mountKey(m));
        // A file set with a path takes some fifty bytes of the stream or
        // more; room reserved but never used costs no memory.
        kept_.reserve(streamSize / 48);
    }

    void field(char letter, std::string_view value) {
        switch (letter) {
            case 'p':
                flush();
                pid_ = decimal<std::int32_t>(value).value_or(0);
                command_ = {};
                uid_.reset();
                processChanged_ = true;
                descriptor_ = access_ = type_ = name_ = {};
                size_.reset();
                break;
            case 'c':
                command_ = value;
                processChanged_ = true;
                break;
            case 'u':
                uid_ = decimal<std::uint32_t>(value);
                processChanged_ = true;
                break;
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
        std::string_view path = name_;
        std::string repaired;
        if (!Utf8::isValid(path)) {
            repaired = Utf8::decodeLossy(path);
            path = repaired;
        }
        std::optional<std::string> composed = TextCompare::composedIfDifferent(path);
        const std::string_view key = composed ? std::string_view(*composed) : path;
        if (std::none_of(mounts_.begin(), mounts_.end(), [&](const std::string& m) { return within(key, m); }))
            return;
        if (processChanged_) {
            processes_.push_back(ProcessFields{Utf8::decodeLossy(command_), uid_});
            processChanged_ = false;
        }
        Kept file{descriptor_, access_, type_, name_, {}, size_, pid_,
                  static_cast<std::uint32_t>(processes_.size() - 1), access_ == "w" || access_ == "u",
                  type_ == "REG"};
        if (!repaired.empty()) file.path = aside(std::move(repaired));
        file.sortPath = composed ? aside(std::move(*composed)) : file.path;
        kept_.push_back(file);
    }

    // The kept files in order: open for writing first, then regular files,
    // then by pid, then by composed path; ties keep their stream order.
    std::vector<OpenFile> sorted() {
        std::vector<SortKey> keys;
        keys.reserve(kept_.size());
        for (size_t i = 0; i < kept_.size(); ++i) {
            const Kept& k = kept_[i];
            keys.push_back(SortKey{k.writable, k.regular, k.pid, static_cast<std::uint32_t>(i), k.sortPath});
        }
        std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
            if (a.writable != b.writable) return a.writable;
            if (a.regular != b.regular) return a.regular;
            if (a.pid != b.pid) return a.pid < b.pid;
            return a.path < b.path;
        });
        std::vector<OpenFile> out;
        out.reserve(kept_.size());
        for (const SortKey& key : keys) {
            const Kept& k = kept_[key.index];
            const ProcessFields& process = processes_[k.process];
            out.emplace_back(std::nullopt, k.pid, process.command, process.uid, Utf8::decodeLossy(k.descriptor),
                             Utf8::decodeLossy(k.access), Utf8::decodeLossy(k.type), std::string(k.path), k.size);
        }
        return out;
    }

private:
    std::string_view aside(std::string text) {
        held_.push_back(std::move(text));
        return held_.back();
    }

    std::vector<std::string> mounts_;
    std::int32_t pid_ = 0;
    std::string_view command_;
    std::optional<std::uint32_t> uid_;
    bool processChanged_ = true;
    std::string_view descriptor_, access_, type_, name_;
    std::optional<std::int64_t> size_;
    std::vector<ProcessFields> processes_;
    std::vector<Kept> kept_;
    std::deque<std::string> held_;  // texts the views point into; never moves them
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
