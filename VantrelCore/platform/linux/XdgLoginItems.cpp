#include "platform/linux/XdgLoginItems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// The value of `key` in the [Desktop Entry] group, if set.
std::optional<std::string> entryValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name != key) continue;
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(' '));
        return value;
    }
    return std::nullopt;
}

std::system_error failure(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

// The text of the entry when it is a regular file that can be read; a
// folder, a pipe or a file the user may not read is no entry the session
// would start anything from.
std::optional<std::string> readEntry(const fs::path& path) {
    // Non-blocking, so that a pipe left under the entry's name cannot stall the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text->append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) text.reset();
            break;
        }
    }
    ::close(fd);
    return text;
}

// Writes `text` to a new file beside `path`, flushed to the disk, then
// renames it over `path`: readers find the old file or the new one, whole,
// and a failure leaves the old one as it was.
void replaceFile(const fs::path& path, const std::string& text) {
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw failure(errno, "cannot write " + path.string());
    auto fail = [&](int error, const std::string& what) {
        ::unlink(temporary.c_str());
        return failure(error, what);
    };
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw fail(error, "cannot write " + temporary);
        }
        written += static_cast<size_t>(n);
    }
    // Where space runs out late (delayed allocation, network file systems),
    // the flush or the close is what reports it.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw fail(error, "cannot write " + temporary);
    }
    if (::close(fd) != 0) throw fail(errno, "cannot write " + temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw fail(errno, "cannot replace " + path.string());
}

}  // namespace

std::optional<fs::path> XdgLoginItems::program() const {
    if (executable_) return executable_;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self;
}

fs::path XdgLoginItems::entryPath() const {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/") / ".config";
    }
    return base / "autostart" / "vantrel.desktop";
}

fs::path XdgLoginItems::setAsidePath() const {
    const fs::path entry = entryPath();
    return entry.parent_path() / ("." + entry.filename().string() + ".previous");
}

int XdgLoginItems::status() const {
    if (!program()) return notFound;
    const auto text = readEntry(entryPath());
    if (!text) return notRegistered;
    // Both are how session settings switch an entry off without removing it.
    if (entryValue(*text, "Hidden") == "true" || entryValue(*text, "X-GNOME-Autostart-enabled") == "false")
        return requiresApproval;
    return enabled;
}

std::string XdgLoginItems::execLine(const std::string& program) {
    // Inside double quotes, the desktop entry rules escape ", `, $ and \ with
    // a backslash; the value itself escapes each backslash once more.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

void XdgLoginItems::registerItem() const {
    auto self = program();
    if (!self) throw failure(ENOENT, "cannot find this program's own path");
    const fs::path entry = entryPath();
    const std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Vantrel\n"
        "Comment=External drives: list, eject, find what holds them\n"
        "Exec=" +
        execLine(self->string()) +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";

    std::lock_guard lock(mutex_);
    try {
        std::error_code ec;
        fs::create_directories(entry.parent_path(), ec);
        if (ec) throw failure(ec.value(), "cannot create " + entry.parent_path().string());
        replaceFile(entry, text);
    } catch (const std::system_error&) {
        // The entry this refresh moved aside goes back, untouched.
        if (setAside_ && ::rename(setAside_->c_str(), entry.c_str()) == 0) setAside_.reset();
        throw;
    }
    // The copy this refresh set aside, or one a plain unregistering left.
    std::error_code ignored;
    fs::remove(setAsidePath(), ignored);
    setAside_.reset();
}

void XdgLoginItems::unregisterItem() const {
    const fs::path entry = entryPath();
    const fs::path aside = setAsidePath();
    std::lock_guard lock(mutex_);
    // Renamed, not deleted: one step that leaves no entry behind, and keeps
    // it for a registration that may follow.
    if (::rename(entry.c_str(), aside.c_str()) == 0) {
        setAside_ = aside;
        return;
    }
    if (errno == ENOENT) return;  // nothing registered
    throw failure(errno, "cannot remove " + entry.string());
}

std::string XdgLoginItems::bundlePath() const {
    auto self = program();
    return self ? self->parent_path().string() : std::string();
}

}  // namespace vantrel
