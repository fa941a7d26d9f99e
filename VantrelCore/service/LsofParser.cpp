#include "service/LsofParser.h"

#include "text/TextCompare.h"
#include "text/Utf8.h"


#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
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

// lsof's escapes (quoted here as the characters lsof writes). In the C
// locale it runs in, lsof writes a backslash as `\\`, five control characters
// as `\n` `\t` `\r` `\b` `\f`, the other control characters as a caret and
// the character 0x40 above (`^A` for 0x01, `^[` for 0x1b), and every byte
// from 0x7f up as `\x` and two lowercase hex digits (`é` is `\xc3\xa9`). A
// caret of the name itself is written as it is.

constexpr std::uint64_t everyByte = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = everyByte * 0x80;

// The high bit of some byte set where a byte of `word` is zero (exact as to
// whether there is one).
constexpr std::uint64_t zeroBytes(std::uint64_t word) { return (word - everyByte) & ~word & highBits; }

// What one pass over a text tells: whether it may hold an escape, and
// whether it is plain ASCII (then valid UTF-8 and its own composed form).
struct TextKind {
    bool escapes;
    bool ascii;
};

// Eight bytes at a time, without a branch per byte: names are short and
// scanned once each.
TextKind kindOf(std::string_view text) {
    std::uint64_t high = 0, special = 0;
    auto scan = [&](std::uint64_t word) {
        high |= word;
        special |= zeroBytes(word ^ (everyByte * '\\')) | zeroBytes(word ^ (everyByte * '^'));
    };
    std::uint64_t word;
    if (text.size() < 8) {
        word = 0;  // zero padding is neither special nor high
        for (size_t i = 0; i < text.size(); ++i) word |= std::uint64_t(static_cast<unsigned char>(text[i])) << (8 * i);
        scan(word);
    } else {
        for (size_t i = 0; i + 8 <= text.size(); i += 8) {
            std::memcpy(&word, text.data() + i, 8);
            scan(word);
        }
        std::memcpy(&word, text.data() + text.size() - 8, 8);  // the last bytes, some of them again
        scan(word);
    }
    return TextKind{special != 0, (high & highBits) == 0};
}

// The position of the first backslash or caret from `i` on, or the size.
// The lowest byte the test marks is always a real match, so on a
// little-endian machine the count of trailing zero bits finds it.
size_t nextSpecial(std::string_view text, size_t i) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            const std::uint64_t marks = zeroBytes(word ^ (everyByte * '\\')) | zeroBytes(word ^ (everyByte * '^'));
            if (marks != 0) return i + static_cast<size_t>(std::countr_zero(marks)) / 8;
        }
    }
    for (; i < text.size(); ++i)
        if (text[i] == '\\' || text[i] == '^') return i;
    return text.size();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the backslash escape at `text[i]`, with its byte, or 0 when
// lsof never writes what is there.
size_t backslashEscape(std::string_view text, size_t i, char& byte) {
    if (i + 1 >= text.size()) return 0;
    switch (text[i + 1]) {
        case '\\': byte = '\\'; return 2;
        case 'n': byte = '\n'; return 2;
        case 't': byte = '\t'; return 2;
        case 'r': byte = '\r'; return 2;
        case 'b': byte = '\b'; return 2;
        case 'f': byte = '\f'; return 2;
        case 'x': {
            if (i + 3 >= text.size()) return 0;
            const int high = hexValue(text[i + 2]), low = hexValue(text[i + 3]);
            if (high < 0 || low < 0 || high * 16 + low < 0x7f) return 0;
            byte = static_cast<char>(high * 16 + low);
            return 4;
        }
        default: return 0;
    }
}

// Whether the caret at `text[i]` and the character after it are read as one
// control character, with its byte. Since lsof leaves carets alone, `^A`
// could be either; lsof's own reading wins, except where it leaves the rest
// impossible. The name `^\x41` (a caret, a backslash, "x41") is written
// `^\\x41`: read as 0x1c, `^\` would leave `\x41`, which lsof never
// writes, so the caret is the name's own. `^@` always stays: a name never
// holds a NUL.
bool caretEscape(std::string_view text, size_t i, char& byte) {
    if (i + 1 >= text.size()) return false;
    const char next = text[i + 1];
    if (next < 'A' || next > '_') return false;
    char ignored;
    if (next == '\\' && i + 2 < text.size() && text[i + 2] == '\\' && backslashEscape(text, i + 2, ignored) == 0)
        return false;
    byte = static_cast<char>(next - 0x40);
    return true;
}

// Writes the bytes of `field` to `out`, which has room for `field.size()`
// (decoding never lengthens), and returns how many it wrote.
size_t decodeInto(char* out, std::string_view field) {
    if (field.empty()) return 0;  // its data may be null, which memcpy must never see
    size_t written = 0;
    size_t plain = 0;  // start of the run of characters kept as they are
    for (size_t i = nextSpecial(field, 0); i < field.size(); i = nextSpecial(field, i)) {
        char byte;
        const size_t length =
            field[i] == '\\' ? backslashEscape(field, i, byte) : caretEscape(field, i, byte) ? 2 : 0;
        if (length == 0) {
            ++i;  // not an escape lsof writes: kept as it is
            continue;
        }
        std::memcpy(out + written, field.data() + plain, i - plain);
        written += i - plain;
        out[written++] = byte;
        i += length;
        plain = i;
    }
    std::memcpy(out + written, field.data() + plain, field.size() - plain);
    return written + field.size() - plain;
}

// Every reading of `field` that lsof's writing allows, lsof's own first
// (each ambiguous caret is a control character, then the name's own), at
// most `limit` of them.
void readings(std::string_view field, size_t i, std::string prefix, std::vector<std::string>& out, size_t limit) {
    for (; i < field.size() && out.size() < limit; ++i) {
        char byte;
        if (field[i] == '\\') {
            if (const size_t length = backslashEscape(field, i, byte)) {
                prefix += byte;
                i += length - 1;
                continue;
            }
        } else if (field[i] == '^' && caretEscape(field, i, byte)) {
            readings(field, i + 2, prefix + byte, out, limit);
            prefix += '^';
            continue;
        }
        prefix += field[i];
    }
    if (out.size() < limit) out.push_back(std::move(prefix));
}

// How many carets lsof's own reading of `field` takes for control characters.
size_t controlCarets(std::string_view field) {
    size_t count = 0;
    char byte;
    for (size_t i = nextSpecial(field, 0); i < field.size(); i = nextSpecial(field, i)) {
        if (field[i] == '^' && caretEscape(field, i, byte)) {
            ++count;
            i += 2;
        } else {
            const size_t length = field[i] == '\\' ? backslashEscape(field, i, byte) : 0;
            i += length ? length : 1;
        }
    }
    return count;
}

// The reading of the part of a path below its mount point that names an
// existing file, when lsof's own reading does not and another one does.
std::optional<std::string> existingReading(std::string_view mount, std::string_view rest, const PathExists& exists) {
    // Each ambiguous caret doubles the readings. Names hold few carets; one
    // with many is left to lsof's reading, so the work stays in proportion.
    constexpr size_t limit = 16, mostCarets = 4;
    const size_t carets = controlCarets(rest);
    if (carets == 0 || carets > mostCarets) return std::nullopt;
    std::vector<std::string> candidates;
    readings(rest, 0, {}, candidates, limit);
    if (candidates.size() < 2) return std::nullopt;
    std::string path(mount);
    for (size_t i = 0; i < candidates.size(); ++i) {
        path.resize(mount.size());
        path += candidates[i];
        if (exists(path)) return i == 0 ? std::nullopt : std::optional<std::string>(std::move(candidates[i]));
    }
    return std::nullopt;
}

std::string_view withoutTrailingSlash(std::string_view mountPath) {
    if (!mountPath.empty() && mountPath.back() == '/') mountPath.remove_suffix(1);
    return mountPath;
}

bool within(std::string_view path, std::string_view mount) {
    if (path.size() < mount.size() || path.compare(0, mount.size(), mount) != 0) return false;
    return path.size() == mount.size() || path[mount.size()] == '/';
}

// Bytes the kept views point into, in blocks that never move, so that a
// decoded path costs no allocation of its own.
class Arena {
public:
    // Room for at least `size` bytes, valid until the next call.
    char* room(size_t size) {
        if (!next_ || left_ < size) grow(size);
        return next_;
    }
    // Keeps the first `size` bytes of the room last given.
    std::string_view keep(size_t size) {
        const std::string_view kept(next_, size);
        next_ += size;
        left_ -= size;
        return kept;
    }
    std::string_view copy(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        return keep(text.size());
    }

private:
    void grow(size_t size) {
        left_ = std::max(size, blockSize);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(left_));
        next_ = blocks_.back().get();
    }

    static constexpr size_t blockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
};

// The path of a name on one of the volumes.
struct Found {
    std::string_view path;
    bool ascii;    // then valid UTF-8 and its own composed form
    bool decoded;  // then in the room the arena last gave, not yet kept
};

// Finds the volume a name from lsof lies on, and the real bytes of its path.
//
// Two folders whose names differ only in Unicode normalisation, or in
// invalid bytes, are two folders on Linux, so the bytes decide. The mount
// part of a name is compared in lsof's writing: each mount path is written
// the way lsof writes it and must begin the field exactly. That part of the
// path then comes from the mount path's own bytes, which settles the caret
// ambiguity there; only the rest below the mount point is decoded. Where a
// caret in the rest could be read either way, the file system decides when
// it knows exactly one of the readings, and lsof's own reading otherwise. A
// name that matches no mount path this way is decoded whole (lsof's reading)
// and compared as bytes (lsof run in a UTF-8 locale writes such characters
// as they are), and last in composed form, where exactly one volume must
// match.
class VolumeMatcher {
public:
    VolumeMatcher(const std::vector<std::string>& mountPaths, const PathExists& exists, bool keepAll)
        : keepAll_(keepAll), exists_(exists) {
        for (const auto& path : mountPaths) {
            const std::string_view bytes = withoutTrailingSlash(path);
            if (std::any_of(mounts_.begin(), mounts_.end(), [&](const Mount& m) { return m.bytes == bytes; }))
                continue;
            Mount mount{std::string(bytes), encodeName(bytes), TextCompare::canonical(bytes)};
            anyComposesDifferently_ = anyComposesDifferently_ || (mount.composed && *mount.composed != mount.bytes);
            mounts_.push_back(std::move(mount));
        }
    }

    // The path of `field` when it lies on one of the volumes: a view of the
    // field itself when nothing in it needed decoding, otherwise of room
    // from `arena` (decoding never lengthens a text).
    std::optional<Found> path(std::string_view field, Arena& arena) const {
        const Mount* best = nullptr;  // the innermost of nested volumes
        for (const Mount& m : mounts_)
            if ((!best || m.encoded.size() > best->encoded.size()) && within(field, m.encoded)) best = &m;
        if (best) {
            const std::string_view rest = field.substr(best->encoded.size());
            const TextKind kind = kindOf(rest);
            // A mount path lsof writes as it is, is ASCII.
            if (best->encoded.size() == best->bytes.size() && !kind.escapes) return Found{field, kind.ascii, false};
            // Every reading is as long as lsof's writing or shorter.
            char* out = arena.room(field.size());
            std::memcpy(out, best->bytes.data(), best->bytes.size());
            size_t size = best->bytes.size();
            if (auto reading = rest.find('^') == std::string_view::npos ? std::nullopt
                                                                        : existingReading(best->bytes, rest, exists_)) {
                std::memcpy(out + size, reading->data(), reading->size());
                size += reading->size();
            } else {
                size += decodeInto(out + size, rest);
            }
            return Found{{out, size}, false, true};
        }
        const TextKind kind = kindOf(field);
        std::string_view decoded = field;
        if (kind.escapes) {
            char* out = arena.room(field.size());
            decoded = std::string_view(out, decodeInto(out, field));
        }
        const Found found{decoded, kind.ascii && !kind.escapes, kind.escapes};
        if (std::any_of(mounts_.begin(), mounts_.end(), [&](const Mount& m) { return within(decoded, m.bytes); }))
            return found;
        if (keepAll_) return found;
        // ASCII is its own composed form, which the bytes just were compared as.
        if ((!found.ascii || anyComposesDifferently_) && onOneVolumeComposed(decoded)) return found;
        return std::nullopt;
    }

private:
    struct Mount {
        std::string bytes;                    // one trailing slash dropped
        std::string encoded;                  // as lsof writes it
        std::optional<std::string> composed;  // nothing for invalid UTF-8
    };

    bool onOneVolumeComposed(std::string_view path) const {
        if (!Utf8::isValid(path)) return false;
        const std::optional<std::string> composed = TextCompare::composedIfDifferent(path);
        if (!composed && !anyComposesDifferently_) return false;  // the bytes were compared already
        const std::string_view key = composed ? std::string_view(*composed) : path;
        const Mount* best = nullptr;
        bool tie = false;
        for (const Mount& m : mounts_) {
            if (!m.composed || !within(key, *m.composed)) continue;
            if (!best || m.composed->size() > best->composed->size()) {
                best = &m;
                tie = false;
            } else if (m.composed->size() == best->composed->size()) {
                tie = true;  // two volumes differing only in normalisation: neither is chosen
            }
        }
        return best && !tie;
    }

    std::vector<Mount> mounts_;
    bool anyComposesDifferently_ = false;
    bool keepAll_;
    const PathExists& exists_;
};

// A kept file set, still as views into the stream: the records are built
// only once the order is known, straight into the result.
struct Kept {
    std::string_view descriptor, access, type;
    std::string_view path;      // the real bytes: the name itself, or its decoding in the arena
    std::string_view sortPath;  // the composed path: the same, or text in the arena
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
    Reader(const std::vector<std::string>& mountPaths, const PathExists& exists, bool keepAll, size_t streamSize)
        : volumes_(mountPaths, exists, keepAll) {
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
        const std::optional<Found> found = volumes_.path(name_, arena_);
        if (!found) return;
        if (processChanged_) {
            processes_.push_back(ProcessFields{decodeName(command_), uid_});
            processChanged_ = false;
        }
        Kept file{descriptor_, access_, type_, found->path, {}, size_, pid_,
                  static_cast<std::uint32_t>(processes_.size() - 1), access_ == "w" || access_ == "u",
                  type_ == "REG"};
        if (found->decoded) file.path = arena_.keep(found->path.size());
        // Invalid UTF-8 has no composed form; such paths are ordered by their bytes.
        std::optional<std::string> composed;
        if (!found->ascii && Utf8::isValid(file.path)) composed = TextCompare::composedIfDifferent(file.path);
        file.sortPath = composed ? arena_.copy(*composed) : file.path;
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
    VolumeMatcher volumes_;
    std::int32_t pid_ = 0;
    std::string_view command_;
    std::optional<std::uint32_t> uid_;
    bool processChanged_ = true;
    std::string_view descriptor_, access_, type_, name_;
    std::optional<std::int64_t> size_;
    std::vector<ProcessFields> processes_;
    std::vector<Kept> kept_;
    Arena arena_;
};

}  // namespace

bool isWithin(std::string_view path, std::string_view mountPath) {
    const std::string_view mount = withoutTrailingSlash(mountPath);
    if (within(path, mount)) return true;
    const std::optional<std::string> composedPath = TextCompare::canonical(path);
    const std::optional<std::string> composedMount = TextCompare::canonical(mount);
    return composedPath && composedMount && within(*composedPath, *composedMount);
}

std::string encodeName(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    // Most names are printable ASCII without a backslash: kept as they are.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (byte < 0x20) {
                    out += '^';
                    out += static_cast<char>(byte + 0x40);
                } else if (byte >= 0x7f) {
                    out += "\\x";
                    out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string decodeName(std::string_view field) {
    std::string out(field.size(), '\0');
    out.resize(decodeInto(out.data(), field));
    return out;
}

std::vector<OpenFile> parse(std::string_view data, const std::vector<std::string>& mountPaths) {
    return parse(data, mountPaths, [](const std::string&) { return false; });
}

namespace {

std::vector<OpenFile> read(std::string_view data, const std::vector<std::string>& mountPaths, const PathExists& exists,
                           bool keepAll) {
    Reader reader(mountPaths, exists, keepAll, data.size());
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

}  // namespace

std::vector<OpenFile> parse(std::string_view data, const std::vector<std::string>& mountPaths,
                            const PathExists& exists) {
    return read(data, mountPaths, exists, false);
}

std::vector<OpenFile> parseFound(std::string_view data, const std::vector<std::string>& mountPaths,
                                 const PathExists& exists) {
    return read(data, mountPaths, exists, true);
}

}  // namespace vantrel::LsofParser
