// The autostart entry in a temporary configuration folder.
#include "FakePorts.h"
#include "Launcher.h"
#include "commands/CommandRunner.h"
#include "platform/linux/XdgLoginItems.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// A stand-in for the program: it records the arguments it was started with
// in $VANTREL_PROBE_RECORD, NUL-separated, so a test sees what a session ran.
void makeProgram(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$VANTREL_PROBE_RECORD\"\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

class AutostartEntry : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(config);
        makeProgram(program);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::permissions(entry(), fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }

    fs::path entry() const { return config / "autostart/vantrel.desktop"; }
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static ino_t inode(const fs::path& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // What lies in the autostart folder, so that nothing is left behind.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(config / "autostart", ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The status as the user nobody sees it, where the test runs as root:
    // root reads any file, whatever its mode.
    int statusAsOrdinaryUser() const {
        if (::geteuid() != 0) return items.status();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
            ::_exit(items.status());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void write(const std::string& text) const {
        fs::create_directories(entry().parent_path());
        std::ofstream(entry(), std::ios::binary | std::ios::trunc) << text;
    }

    fs::path root = fs::temp_directory_path() / ("vantrel-autostart-" + std::to_string(getpid()));
    fs::path config = root / "config";
    fs::path program = root / "bin/vantrel";
    XdgLoginItems items{program};
    std::string head = "[Desktop Entry]\nType=Application\nExec=" + XdgLoginItems::execLine(program) + "\n";
};

TEST_F(AutostartEntry, StatusOfWhatLiesUnderTheEntryName) {
    auto entryWith = [this](const std::string& text) { return [this, text] { write(text); }; };
    struct Case {
        const char* name;
        std::function<void()> make;
        int status;
    };
    const Case cases[] = {
        {"nothing", [] {}, LoginItems::notRegistered},
        {"an entry", entryWith(head), LoginItems::enabled},
        {"a folder", [this] { fs::create_directories(entry()); }, LoginItems::notRegistered},
        {"a pipe", [this] {
             fs::create_directories(entry().parent_path());
             ::mkfifo(entry().c_str(), 0644);
         }, LoginItems::notRegistered},
        {"a link to nothing", [this] {
             fs::create_directories(entry().parent_path());
             fs::create_symlink(config / "nothing", entry());
         }, LoginItems::notRegistered},
        {"a link to an entry", [this] {
             fs::create_directories(entry().parent_path());
             std::ofstream(config / "elsewhere.desktop") << head;
             fs::create_symlink(config / "elsewhere.desktop", entry());
         }, LoginItems::enabled},
    };
    for (const auto& c : cases) {
        fs::remove_all(config / "autostart");
        c.make();
        EXPECT_EQ(items.status(), c.status) << c.name;
    }

    fs::remove_all(config / "autostart");
    entryWith(head)();
    fs::permissions(entry(), fs::perms::none);
    EXPECT_EQ(statusAsOrdinaryUser(), LoginItems::notRegistered) << "an entry the user cannot read";
}

// What GLib (through which GNOME's session starts autostart entries) makes
// of an entry: "unloadable", or whether it is switched off and which
// arguments the program received when GLib launched it as a session does.
struct GlibReading {
    bool loaded = false;
    bool switchedOff = false;
    std::optional<std::vector<std::string>> ran;  // what the program was started with, if it was
};

GlibReading readWithGlib(const fs::path& entry, const fs::path& record) {
    const auto here = fs::read_symlink("/proc/self/exe").parent_path();
    fs::remove(record);
    setenv("VANTREL_PROBE_RECORD", record.c_str(), 1);
    const CommandResult r = CommandRunner::run((here / "gio-entry-probe").string(), {entry.string()}, 30);
    unsetenv("VANTREL_PROBE_RECORD");
    GlibReading reading;
    const std::string out = r.text();
    EXPECT_EQ(r.status, 0) << out;
    if (out.starts_with("unloadable")) return reading;
    reading.loaded = true;
    reading.switchedOff = out.find("hidden=1") != std::string::npos ||
                          out.find("gnomeDisabled=1") != std::string::npos ||
                          out.find("shown=0") != std::string::npos;
    std::ifstream in(record, std::ios::binary);
    if (in) {
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> words;
        size_t start = 0;
        for (size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
            words.push_back(bytes.substr(start, nul - start));
        reading.ran = words;
    }
    return reading;
}

// The state GLib's reading stands for: the session starts this program with
// no arguments (enabled), would but the entry is switched off (requires
// approval), or it is no entry of this program (not registered).
int glibState(const GlibReading& reading, const fs::path& program) {
    if (!reading.loaded || reading.ran != std::vector<std::string>{program.string()}) return LoginItems::notRegistered;
    return reading.switchedOff ? LoginItems::requiresApproval : LoginItems::enabled;
}

// The entry table, read by this program and by GLib; both must agree with
// what the session will do.
TEST_F(AutostartEntry, EntriesReadAsGlibReadsThem) {
    // Among the desktops, one without a name, as a stray ":" leaves it.
    setenv("XDG_CURRENT_DESKTOP", "Other::VantrelTest", 1);
    const std::string exec = XdgLoginItems::execLine(program);
    const std::string start = "[Desktop Entry]\nType=Application\n";
    const std::string nul(1, '\0');
    const std::string record = (root / "record").string();
    struct Case {
        const char* name;
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"the entry written", head, LoginItems::enabled},
        {"empty", "", LoginItems::notRegistered},
        {"garbage", "garbage\n", LoginItems::notRegistered},
        {"another program", start + "Exec=/bin/true\n", LoginItems::notRegistered},
        {"this program with an argument", start + "Exec=" + exec + " --list\n", LoginItems::notRegistered},
        {"this program with %U", start + "Exec=" + exec + " %U\n", LoginItems::enabled},
        {"this program with %k", start + "Exec=" + exec + " %k\n", LoginItems::notRegistered},
        {"unquoted", start + "Exec=" + program.string() + "\n", LoginItems::enabled},
        {"unbalanced quote", start + "Exec=\"" + program.string() + "\n", LoginItems::notRegistered},
        {"an escape the rules do not know", start + "Exec=" + exec + " \\q\n", LoginItems::notRegistered},
        {"no Exec", start, LoginItems::notRegistered},
        {"no Type", "[Desktop Entry]\nExec=" + exec + "\n", LoginItems::notRegistered},
        {"a link, not an application", "[Desktop Entry]\nType=Link\nExec=" + exec + "\n", LoginItems::notRegistered},
        {"another group first", "[Other]\nX=1\n" + head, LoginItems::notRegistered},
        {"comments and blank lines first", "# made by hand\n\n  \n" + head, LoginItems::enabled},
        {"CR LF lines", "[Desktop Entry]\r\nType=Application\r\nExec=" + exec + "\r\n", LoginItems::enabled},
        {"spaces around =", "[Desktop Entry]\nType = Application\nExec =  " + exec + "\n", LoginItems::enabled},
        {"a line that is nothing", head + "junk line\n", LoginItems::notRegistered},
        {"an unclosed group", head + "[Desktop Action\n", LoginItems::notRegistered},
        {"a key with brackets", head + "Na]me=x\n", LoginItems::notRegistered},
        // A locale is made of letters and digits of any script and "-_.@".
        {"a name for a locale", head + "Name[de_DE.UTF-8@euro]=x\n", LoginItems::enabled},
        {"a locale with a letter beyond ASCII", head + "Name[fr_\xc3\xa9]=x\n", LoginItems::enabled},
        {"a locale with a digit of another script", head + "Name[\xd9\xa3]=x\n", LoginItems::enabled},
        {"an empty locale", head + "Name[]=x\n", LoginItems::enabled},
        {"a locale with an arrow", head + "Name[\xe2\x86\x92]=x\n", LoginItems::notRegistered},
        {"a locale with a combining accent", head + "Name[e\xcc\x81]=x\n", LoginItems::notRegistered},
        {"a locale that is not UTF-8", head + "Name[\xff]=x\n", LoginItems::notRegistered},
        {"a locale cut inside a character", head + "Name[\xc3]=x\n", LoginItems::notRegistered},
        {"Exec given twice, another program last", head + "Exec=/bin/true\n", LoginItems::notRegistered},
        {"Latin-1 encoding", head + "Encoding=Latin-1\n", LoginItems::notRegistered},
        {"a name that is not UTF-8", head + "Name=\xff\n", LoginItems::enabled},
        {"a missing TryExec", head + "TryExec=/nonexistent/vantrel-missing\n", LoginItems::notRegistered},
        {"a TryExec found in PATH", head + "TryExec=sh\n", LoginItems::enabled},
        {"in a terminal", head + "Terminal=true\n", LoginItems::notRegistered},
        {"in a terminal, written 1", head + "Terminal=1\n", LoginItems::notRegistered},
        {"not in a terminal", head + "Terminal=false\n", LoginItems::enabled},
        {"a terminal written wrongly", head + "Terminal=yes\n", LoginItems::enabled},
        // Wrappers whose words alone fix what runs.
        {"through env, setting a variable", start + "Exec=env FOO=1 " + exec + "\n", LoginItems::enabled},
        {"through env by its path, unsetting one", start + "Exec=/usr/bin/env -u HOME -- FOO=1 " + exec + "\n",
         LoginItems::enabled},
        {"through env with a clean environment",
         start + "Exec=env -i VANTREL_PROBE_RECORD=" + record + " " + exec + "\n", LoginItems::enabled},
        {"through env, with an argument", start + "Exec=env FOO=1 " + exec + " --list\n", LoginItems::notRegistered},
        {"through env, another program", start + "Exec=env FOO=1 /bin/true\n", LoginItems::notRegistered},
        {"through env, sh looked up in another PATH",
         start + R"(Exec=env PATH=/nonexistent sh -c 'exec "$0"' )" + exec + "\n", LoginItems::notRegistered},
        {"through sh -c", start + R"(Exec=sh -c 'exec "$0"' )" + exec + "\n", LoginItems::enabled},
        {"through sh -c, passing on no arguments", start + R"(Exec=/bin/sh -c 'exec "$0" "$@"' )" + exec + "\n",
         LoginItems::enabled},
        {"through sh -c, passing on an argument",
         start + R"(Exec=/bin/sh -c 'exec "$0" "$@"' )" + exec + " --list\n", LoginItems::notRegistered},
        {"through sh -c, adding an argument", start + R"(Exec=sh -c 'exec "$0" --list' )" + exec + "\n",
         LoginItems::notRegistered},
        {"through env, then sh -c", start + R"(Exec=env FOO=1 sh -c 'exec "$0"' )" + exec + "\n",
         LoginItems::enabled},
        {"hidden", head + "Hidden=true\n", LoginItems::requiresApproval},
        {"hidden, then a NUL byte", head + "Hidden=true" + nul + "x\n", LoginItems::requiresApproval},
        {"hidden with trailing blanks", head + "Hidden=true  \n", LoginItems::requiresApproval},
        {"not hidden", head + "Hidden=false\n", LoginItems::enabled},
        {"hidden written wrongly", head + "Hidden=True\n", LoginItems::enabled},
        {"hidden in another group", head + "[Desktop Action x]\nHidden=true\n", LoginItems::enabled},
        {"switched off in GNOME", head + "X-GNOME-Autostart-enabled=false\n", LoginItems::requiresApproval},
        {"switched on in GNOME", head + "X-GNOME-Autostart-enabled=true\n", LoginItems::enabled},
        {"GNOME's switch unreadable", head + "X-GNOME-Autostart-enabled=yes\n", LoginItems::requiresApproval},
        {"only in this desktop", head + "OnlyShowIn=Elsewhere;VantrelTest;\n", LoginItems::enabled},
        {"only in another desktop", head + "OnlyShowIn=Elsewhere;\n", LoginItems::requiresApproval},
        {"not in this desktop", head + "NotShowIn=VantrelTest;\n", LoginItems::requiresApproval},
        {"not in another desktop", head + "NotShowIn=Elsewhere;\n", LoginItems::enabled},
        {"only in a desktop without a name, or another", head + "OnlyShowIn=;Elsewhere\n",
         LoginItems::requiresApproval},
        {"not in a desktop without a name", head + "NotShowIn=;\n", LoginItems::enabled},
    };
    for (const auto& c : cases) {
        write(c.text);
        EXPECT_EQ(items.status(), c.status) << c.name;
        EXPECT_EQ(glibState(readWithGlib(entry(), root / "record"), program), c.status) << c.name << " (GLib)";
    }
    unsetenv("XDG_CURRENT_DESKTOP");
}

// Wrappers that GLib runs, and that may well start this program, but whose
// words alone do not fix what runs: read as another program's entry, which
// enabling replaces.
TEST_F(AutostartEntry, WrappersAreReadOnlyWhereTheirWordsFixWhatRuns) {
    const std::string start = "[Desktop Entry]\nType=Application\nExec=";
    const std::string exec = XdgLoginItems::execLine(program);
    struct Case {
        const char* name;
        std::string exec;
    };
    const Case cases[] = {
        // -S splits a word into a command line of its own.
        {"env splitting a word", "env -S " + exec},
        // Then env looks sh up in a PATH of its own, not the session's.
        {"env unsetting PATH", R"(env -u PATH sh -c 'exec "$0"' )" + exec},
        // bash first runs the file that BASH_ENV names.
        {"bash", R"(bash -c 'exec "$0"' )" + exec},
        {"another script", R"(sh -c '"$0"' )" + exec},
    };
    for (const auto& c : cases) {
        write(start + c.exec + "\n");
        EXPECT_EQ(items.status(), LoginItems::notRegistered) << c.name;
        EXPECT_EQ(glibState(readWithGlib(entry(), root / "record"), program), LoginItems::enabled)
            << c.name << " (GLib)";
    }
}

// Whatever the program's path holds, the entry written makes the session
// start exactly that program, and reads back as enabled.
TEST_F(AutostartEntry, TheEntryStartsExactlyThisProgram) {
    const std::vector<fs::path> programs = {
        root / "plain/vantrel",
        root / "odd \"place\"/$HOME/100%/back\\slash/vantrel",
        root / "`tick` it's;&|<>*?#~(x)/%%d %U/vantrel",
        root / "tab\there/new\nline/vantrel",
    };
    for (const auto& path : programs) {
        makeProgram(path);
        const XdgLoginItems other(path);
        other.registerItem();
        EXPECT_EQ(other.status(), LoginItems::enabled) << path;
        const GlibReading reading = readWithGlib(entry(), root / "record");
        EXPECT_TRUE(reading.loaded) << path;
        EXPECT_EQ(reading.ran, std::vector<std::string>{path.string()}) << read(entry());
        EXPECT_EQ(items.status(), LoginItems::notRegistered) << "an entry of another program";
    }
    // Not UTF-8: no desktop entry can name it, and none is written.
    const fs::path latin = root / "caf\xe9/vantrel";
    makeProgram(latin);
    fs::remove(entry());
    std::string what;
    try {
        XdgLoginItems(latin).registerItem();
    } catch (const std::exception& e) {
        what = e.what();
    }
    EXPECT_NE(what.find("not UTF-8"), std::string::npos) << what;
    EXPECT_FALSE(fs::exists(entry()));
}

// Enabling replaces whatever else lies under the name; an entry of this
// program that the user switched off is left as it is.
TEST_F(AutostartEntry, EnablingRewritesAnythingElse) {
    testing::FakeSystem fakes;
    const SystemPorts ports{fakes.diskTools, fakes.arbitration, fakes.volumes, fakes.administrator,
                            fakes.openFiles, fakes.processes,   items, fakes.indexing, fakes.previewServices};
    auto enable = [&] {
        std::FILE* out = std::fopen("/dev/null", "w");
        std::FILE* err = std::fopen("/dev/null", "w");
        const int status = Launcher::run({"--enable-login"}, ports, out, err);
        std::fclose(out);
        std::fclose(err);
        return status;
    };
    const std::vector<std::string> others = {"", "garbage\n", "[Desktop Entry]\nType=Application\nExec=/bin/true\n",
                                             head + "Exec=/bin/true\n"};
    for (const std::string& text : others) {
        write(text);
        EXPECT_EQ(enable(), 0) << text;
        EXPECT_EQ(items.status(), LoginItems::enabled) << text;
        EXPECT_NE(read(entry()), text);
    }
    write(head + "Hidden=true\n");
    EXPECT_EQ(enable(), 2);
    EXPECT_EQ(read(entry()), head + "Hidden=true\n");
}

// The folders from / to the entry must be this user's or root's: a run as
// root with another user's HOME never follows that user's links. Without
// HOME or XDG_CONFIG_HOME there is no place to guess.
TEST_F(AutostartEntry, ForeignFoldersAndNoHomeAreClearErrors) {
    auto failure = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // A link of one's own on the way (dotfiles kept elsewhere) is followed.
    fs::create_directories(root / "dotfiles/autostart");
    fs::create_symlink(root / "dotfiles/autostart", config / "autostart");
    items.registerItem();
    EXPECT_EQ(items.status(), LoginItems::enabled);
    EXPECT_TRUE(fs::is_regular_file(root / "dotfiles/autostart/vantrel.desktop"));

    const char* savedHome = std::getenv("HOME");
    const std::optional<std::string> home = savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    for (const char* relative : {static_cast<const char*>(nullptr), "relative/config"}) {
        if (relative) setenv("XDG_CONFIG_HOME", relative, 1);
        EXPECT_NE(failure([&] { items.registerItem(); }).find("neither XDG_CONFIG_HOME nor HOME is set"),
                  std::string::npos);
        EXPECT_NE(failure([&] { items.status(); }).find("neither XDG_CONFIG_HOME nor HOME is set"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists("/.config/autostart/vantrel.desktop"));
    if (home) setenv("HOME", home->c_str(), 1);

    if (::geteuid() != 0) VANTREL_SKIP() << "a folder of another user needs root to make";
    // Another user's home, whose autostart folder leads into root's files.
    const fs::path victim = root / "victim";
    fs::create_directories(victim);
    const fs::path other = root / "other";
    fs::create_directories(other / ".config");
    fs::create_symlink(victim, other / ".config/autostart");
    for (const auto& p : {other, other / ".config"}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown((other / ".config/autostart").c_str(), 65534, 65534), 0);
    setenv("HOME", other.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    const std::string refused = failure([&] { items.registerItem(); });
    EXPECT_NE(refused.find(other.string() + ": it belongs to another user (uid 65534)"), std::string::npos) << refused;
    EXPECT_NE(failure([&] { items.status(); }).find("another user"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(victim));
    // The same link in a folder of one's own, but the link is another user's.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    fs::remove(config / "autostart");
    fs::create_symlink(victim, config / "autostart");
    ASSERT_EQ(::lchown((config / "autostart").c_str(), 65534, 65534), 0);
    EXPECT_NE(failure([&] { items.registerItem(); }).find("belongs to another user"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(victim));
    if (home) setenv("HOME", home->c_str(), 1);
}

// A refresh (unregister, then register) writes the new entry beside the old
// one and renames it over it; nothing is left beside it.
TEST_F(AutostartEntry, RefreshReplacesTheEntryWhole) {
    items.registerItem();
    std::ofstream(entry(), std::ios::app) << "Hidden=true\n";
    ASSERT_EQ(items.status(), LoginItems::requiresApproval);
    const ino_t before = inode(entry());

    items.unregisterItem();
    EXPECT_EQ(items.status(), LoginItems::notRegistered) << "unregistered means no entry under the name";
    items.registerItem();
    EXPECT_EQ(items.status(), LoginItems::enabled);
    EXPECT_NE(inode(entry()), before);
    EXPECT_EQ(read(entry()).find("Hidden"), std::string::npos);
    EXPECT_EQ(fs::status(entry()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(folder(), std::vector<std::string>{"vantrel.desktop"});

    items.unregisterItem();
    items.unregisterItem();  // nothing left to unregister
    EXPECT_EQ(items.status(), LoginItems::notRegistered);
}

TEST_F(AutostartEntry, ErrorsCarryTheRealCause) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* cause;
    };
    const Case cases[] = {
        {"the autostart folder is a file", [this] { std::ofstream(config / "autostart") << "x"; }, "Not a directory"},
        {"a folder under the entry's name", [this] { fs::create_directories(entry() / "inside"); }, "Is a directory"},
    };
    for (const auto& c : cases) {
        fs::remove_all(config / "autostart");
        c.make();
        std::string what = "no error";
        try {
            items.registerItem();
        } catch (const std::exception& e) {
            what = e.what();
        }
        EXPECT_NE(what.find(c.cause), std::string::npos) << c.name << ": " << what;
        EXPECT_NE(items.status(), LoginItems::enabled) << c.name;
    }
}

// A file system with no room left, for writes that must fail.
class FullFileSystem {
public:
    explicit FullFileSystem(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
    }
    ~FullFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Takes every block that is left.
    void fill() const {
        std::FILE* f = std::fopen((at_ / "filler").c_str(), "a");
        if (!f) return;
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

// With the disk full, a refresh fails with the real cause and the entry it
// was to replace stays as it was; a first registration leaves nothing.
TEST_F(AutostartEntry, AFullDiskKeepsTheOldEntry) {
    if (::geteuid() != 0) VANTREL_SKIP() << "mounting a small file system to fill needs root";
    FullFileSystem disk(config);
    if (!disk.mounted()) VANTREL_SKIP() << "cannot mount a tmpfs here";
    testing::FakeSystem fakes;
    const SystemPorts ports{fakes.diskTools, fakes.arbitration, fakes.volumes, fakes.administrator,
                            fakes.openFiles, fakes.processes,   items, fakes.indexing, fakes.previewServices};
    auto run = [&](const char* flag, std::string& err) {
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* errStream = open_memstream(&buffer, &size);
        std::FILE* out = std::fopen("/dev/null", "w");
        const int status = Launcher::run({flag}, ports, out, errStream);
        std::fclose(out);
        std::fclose(errStream);
        err.assign(buffer, size);
        free(buffer);
        return status;
    };

    std::string err;
    ASSERT_EQ(run("--enable-login", err), 0) << err;
    const std::string before = read(entry());
    const ino_t inodeBefore = inode(entry());
    disk.fill();

    EXPECT_EQ(run("--refresh-login", err), 1);
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    EXPECT_EQ(read(entry()), before);
    EXPECT_EQ(inode(entry()), inodeBefore);
    EXPECT_EQ(items.status(), LoginItems::enabled);
    EXPECT_EQ(folder(), std::vector<std::string>{"vantrel.desktop"}) << "a partial entry was left behind";

    fs::remove(entry());
    disk.fill();  // what the entry took
    EXPECT_EQ(run("--enable-login", err), 1);
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    EXPECT_TRUE(folder().empty());
}

}  // namespace
}  // namespace vantrel
