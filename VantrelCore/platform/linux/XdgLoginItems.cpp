#include "platform/linux/XdgLoginItems.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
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

int XdgLoginItems::status() const {
    if (!program()) return notFound;
    std::ifstream in(entryPath());
    if (!in) return notRegistered;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return entryValue(buffer.str(), "Hidden") == "true" ? requiresApproval : enabled;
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
    if (!self) throw std::system_error(ENOENT, std::generic_category(), "cannot find this program's own path");
    const fs::path entry = entryPath();
    fs::create_directories(entry.parent_path());
    const fs::path temporary = entry.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Vantrel\n"
               "Comment=External drives: list, eject, find what holds them\n"
               "Exec="
            << execLine(self->string())
            << "\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n";
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::system_error(EIO, std::generic_category(), "cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, entry);  // whole or not at all
}

void XdgLoginItems::unregisterItem() const {
    std::error_code ec;
    fs::remove(entryPath(), ec);
    if (ec) throw std::system_error(ec, "cannot remove " + entryPath().string());
}

std::string XdgLoginItems::bundlePath() const {
    auto self = program();
    return self ? self->parent_path().string() : std::string();
}

}  // namespace vantrel
