// The autostart entry in a temporary configuration folder.
#include "FakePorts.h"
#include "Launcher.h"
#include "platform/linux/XdgLoginItems.h"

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

class AutostartEntry : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(config);
        fs::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::permissions(entry(), fs::perms::owner_all, ec);
        fs::remove_all(config, ec);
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

    fs::path config = fs::temp_directory_path() / ("vantrel-autostart-" + std::to_string(getpid()));
    XdgLoginItems items{fs::path("/opt/vantrel/bin/vantrel")};
};

TEST_F(AutostartEntry, StatusOfWhatLiesUnderTheEntryName) {
    auto entryWith = [this](const std::string& text) {
        return [this, text] {
            fs::create_directories(entry().parent_path());
            std::ofstream(entry()) << text;
        };
    };
    const std::string head = "[Desktop Entry]\nType=Application\nExec=vantrel\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        int status;
    };
    const Case cases[] = {
        {"nothing", [] {}, LoginItems::notRegistered},
        {"an entry", entryWith(head), LoginItems::enabled},
        {"hidden", entryWith(head + "Hidden=true\n"), LoginItems::requiresApproval},
        {"switched off in GNOME", entryWith(head + "X-GNOME-Autostart-enabled=false\n"), LoginItems::requiresApproval},
        {"switched on in GNOME", entryWith(head + "X-GNOME-Autostart-enabled=true\n"), LoginItems::enabled},
        {"not hidden", entryWith(head + "Hidden=false\n"), LoginItems::enabled},
        {"hidden in another group", entryWith(head + "[Desktop Action x]\nHidden=true\n"), LoginItems::enabled},
        {"a folder", [this] { fs::create_directories(entry()); }, LoginItems::notRegistered},
        {"a pipe", [this] {
             fs::create_directories(entry().parent_path());
             ::mkfifo(entry().c_str(), 0644);
         }, LoginItems::notRegistered},
        {"a link to nothing", [this] {
             fs::create_directories(entry().parent_path());
             fs::create_symlink(config / "nothing", entry());
         }, LoginItems::notRegistered},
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
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system to fill needs root";
    FullFileSystem disk(config);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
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
