#include "platform/linux/XdgLoginItems.h"

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/ExecProgram.h"
#include "platform/linux/OutputFiles.h"
#include "text/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using files::failure;

constexpr const char* entryName = "vantrel.desktop";
constexpr const char* setAsideName = ".vantrel.desktop.previous";
constexpr const char* group = "Desktop Entry";

fs::path autostartFolder() { return files::configHome() / "autostart"; }

// The text of the entry when it is a regular file that can be read; a
// folder, a pipe or a file the user may not read is no entry the session
// would start anything from. A final link is followed, as the session does.
std::optional<std::string> readEntry(const files::Folder& folder) {
    // Non-blocking, so that a pipe left under the entry's name cannot stall the read.
    const int fd = ::openat(folder.fd(), entryName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // Far more than any entry; a file larger than this is no entry of ours.
    constexpr size_t limit = 1 << 20;
    struct stat st;
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text->append(buffer, static_cast<size_t>(n));
                if (text->size() > limit) {
                    text.reset();
                    break;
                }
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

// OnlyShowIn and NotShowIn against the desktops this session names, first
// match deciding.
bool shownHere(const desktop::KeyFile& entry) {
    auto list = [&](const char* key) -> std::optional<std::vector<std::string>> {
        const auto raw = entry.raw(group, key);
        return raw ? desktop::listValue(*raw) : std::nullopt;
    };
    const auto only = list("OnlyShowIn");
    const auto notIn = list("NotShowIn");
    std::vector<std::string> desktops;
    if (const char* current = std::getenv("XDG_CURRENT_DESKTOP"); current && *current) {
        const std::string value = current;
        size_t start = 0;
        for (;;) {
            const size_t end = value.find(':', start);
            std::string name = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A desktop without a name (a stray ":") is never matched, not
            // even by an empty name in the lists: GLib passes over both.
            if (!name.empty()) desktops.push_back(std::move(name));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (const auto& name : desktops) {
        if (only)
            for (const auto& d : *only)
                if (d == name) return true;
        if (notIn)
            for (const auto& d : *notIn)
                if (d == name) return false;
    }
    return !only.has_value();
}

}  // namespace

std::optional<fs::path> XdgLoginItems::program() const {
    if (executable_) return executable_;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self;
}

fs::path XdgLoginItems::entryPath() const { return autostartFolder() / entryName; }

int XdgLoginItems::stateOf(const std::string& text, const std::string& program, const std::string& entryPath) {
    const auto entry = desktop::KeyFile::parse(text);
    if (!entry || entry->startGroup != group) return notRegistered;
    auto string = [&](const char* key) -> std::optional<std::string> {
        const auto raw = entry->raw(group, key);
        return raw ? desktop::stringValue(*raw) : std::nullopt;
    };
    if (string("Type") != "Application") return notRegistered;
    // Such an entry starts a terminal with this program inside, and only
    // where the session finds a terminal (GLib does not start it otherwise):
    // not this program's entry, which starts it on its own.
    if (const auto terminal = entry->raw(group, "Terminal"); terminal && desktop::booleanValue(*terminal) == true)
        return notRegistered;
    // The session passes over an entry whose TryExec or Exec program is missing.
    if (const auto tryExec = string("TryExec"); tryExec && !tryExec->empty() && !desktop::findProgram(*tryExec))
        return notRegistered;
    const auto exec = string("Exec");
    if (!exec || exec->empty()) return notRegistered;
    const auto written = desktop::shellWords(*exec);
    if (!written || !desktop::findProgram(written->front())) return notRegistered;
    // What the session then runs, with no files to open.
    const auto run = desktop::shellWords(desktop::expandFieldCodes(*exec, string("Name"), string("Icon"), entryPath));
    if (!run) return notRegistered;
    const auto started = desktop::programStarted(*run);
    if (!started || !desktop::sameFile(*started, program)) return notRegistered;

    // How the session settings switch an entry off without removing it.
    const auto hidden = entry->raw(group, "Hidden");
    if (hidden && desktop::booleanValue(*hidden) == true) return requiresApproval;
    const auto gnome = entry->raw(group, "X-GNOME-Autostart-enabled");
    if (gnome && desktop::booleanValue(*gnome) != true) return requiresApproval;
    if (!shownHere(*entry)) return requiresApproval;
    return enabled;
}

int XdgLoginItems::status() const {
    const auto self = program();
    if (!self) return notFound;
    const auto folder = files::openOwnFolder(autostartFolder(), false);
    if (!folder) return notRegistered;
    const auto text = readEntry(*folder);
    if (!text) return notRegistered;
    return stateOf(*text, self->string(), (folder->path() / entryName).string());
}

std::string XdgLoginItems::execLine(const std::string& program) {
    std::string exec;
    // A desktop session expands field codes after checking that the Exec's
    // program exists, so no quoting lets a path holding "%" through both: such
    // a path is handed to a shell as its $0, which names it exactly.
    if (program.find('%') != std::string::npos)
        exec = desktop::execArgument(desktop::shellProgram) + " -c " + desktop::execArgument(desktop::shellScript) +
               " ";
    exec += desktop::execArgument(program);
    return desktop::escapeValue(exec);
}

void XdgLoginItems::registerItem() const {
    auto self = program();
    if (!self) throw failure(ENOENT, "cannot find this program's own path");
    // A desktop entry is UTF-8 throughout; the session would drop it whole.
    if (!Utf8::isValid(self->string()))
        throw std::runtime_error("cannot register " + self->string() +
                                 " to start at login: a desktop entry cannot name a path that is not UTF-8");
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
    std::optional<files::Folder> folder;
    try {
        folder = files::openOwnFolder(autostartFolder(), true);
        files::replace(*folder, entryName, text, 0644);
    } catch (...) {
        // The entry this refresh moved aside goes back, untouched.
        if (setAside_ && folder && ::renameat(folder->fd(), setAsideName, folder->fd(), entryName) == 0)
            setAside_ = false;
        throw;
    }
    // The copy this refresh set aside, or one a plain unregistering left.
    ::unlinkat(folder->fd(), setAsideName, 0);
    setAside_ = false;
}

void XdgLoginItems::unregisterItem() const {
    std::lock_guard lock(mutex_);
    const auto folder = files::openOwnFolder(autostartFolder(), false);
    if (!folder) return;  // nothing registered
    // Renamed, not deleted: one step that leaves no entry behind, and keeps
    // it for a registration that may follow.
    if (::renameat(folder->fd(), entryName, folder->fd(), setAsideName) == 0) {
        setAside_ = true;
        return;
    }
    if (errno == ENOENT) return;  // nothing registered
    throw failure(errno, "cannot remove " + (folder->path() / entryName).string());
}

std::string XdgLoginItems::bundlePath() const {
    auto self = program();
    return self ? self->parent_path().string() : std::string();
}

}  // namespace vantrel
