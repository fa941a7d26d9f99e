// The desktop's own services on real drives: a drive held by a program
// running under an indexer's or a thumbnailer's name (a copy of hold-probe at
// such a path), and the per-drive indexing switch on a real loop drive.
#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "catalog/DiskCatalog.h"
#include "commands/CommandRunner.h"
#include "platform/linux/LinuxIndexing.h"
#include "platform/linux/LinuxPorts.h"
#include "ports/ProcessTable.h"
#include "process/QuickLookPolicy.h"
#include "service/DiskService.h"
#include "text/L10n.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::LoopDisk;
using testing::MountRoot;
using testing::Partition;
using testing::ProbeHolder;
using testing::errorOf;

// A folder of this test's own, removed at the end.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/vantrel-desktop-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

// hold-probe copied to `folder/name`, so the holder runs under that name.
std::string standIn(const Folder& folder, const std::string& name) {
    const fs::path program = folder.path / name;
    fs::copy_file(ProbeHolder::probePath(), program, fs::copy_options::overwrite_existing);
    return program.string();
}

const Blocked& blocked(const EjectionResult& result) {
    if (!std::holds_alternative<Blocked>(result)) throw std::logic_error("the drive was ejected");
    return std::get<Blocked>(result);
}

class RealDesktopServices : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) GTEST_SKIP() << *reason;
        if (!fs::exists(ProbeHolder::probePath())) GTEST_SKIP() << "hold-probe was not built";
    }
    // One ext4 drive.
    std::unique_ptr<LoopDisk> makeDisk(const std::string& label, int megabytes = 16) {
        return std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", label, label, megabytes}},
                                          false);
    }
    MountRoot root;
};

// The indexers as the system names them: the refusal names the program, the
// diagnosis calls it the desktop's search indexing and leads to its switch.
TEST_F(RealDesktopServices, HeldByAnIndexer) {
    const std::pair<const char*, const char*> indexers[] = {
        {"tracker-miner-fs-3", "Tracker"}, {"localsearch-extractor-3", "LocalSearch"}, {"baloo_file", "Baloo"}};
    for (const auto& [name, shown] : indexers) {
        std::unique_ptr<LoopDisk> disk;
        ASSERT_NO_THROW(disk = makeDisk("Indexed"));
        const std::string mount = disk->mountPoints()[0];
        Folder programs;
        ProbeHolder holder("open", mount + "/lost+found", {}, standIn(programs, name));
        ASSERT_GT(holder.pid(), 0) << name;
        const SystemPorts& ports = linuxPorts();
        const Blocked refused = blocked(DiskService::eject(ports, DiskCatalog::containing(ports, mount)));
        ASSERT_TRUE(refused.diagnosis.failure) << name;
        EXPECT_EQ(refused.diagnosis.failure->pid, holder.pid()) << refused.diagnosis.failure->rawMessage;
        EXPECT_TRUE(refused.diagnosis.heldByIndexer()) << name;
        EXPECT_EQ(refused.diagnosis.blockerName(), L10n::text("desktop.indexer", {shown})) << name;
        std::cout << "[ note     ] held by " << name << ": \"" << L10n::text("diagnosis.blockedBy", {*refused.diagnosis.blockerName()})
                  << "\", advice \"" << L10n::text("spotlight.blockerHelp") << "\"\n";
    }
}

// A thumbnailer that reads a film on the drive: named as the file preview,
// closed (it ends on the polite signal) and the drive ejected.
TEST_F(RealDesktopServices, ThumbnailerClosedAndDriveEjected) {
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = makeDisk("Films"));
    const std::string mount = disk->mountPoints()[0];
    std::ofstream(mount + "/clip.mp4") << "not really a film";
    Folder programs;
    const std::string thumbnailer = standIn(programs, "tumblerd");
    const LinuxPreviewServices previews({thumbnailer});
    const SystemPorts& real = linuxPorts();
    const SystemPorts ports{real.diskTools, real.arbitration, real.volumes, real.administrator, real.openFiles,
                            real.processes, real.loginItems, real.indexing, previews};

    ProbeHolder holder("open", mount + "/clip.mp4", {}, thumbnailer);
    ASSERT_GT(holder.pid(), 0);
    const Drive drive = DiskCatalog::containing(ports, mount);
    const Blocked refused = blocked(DiskService::eject(ports, drive));
    const Diagnosis& d = refused.diagnosis;
    EXPECT_EQ(d.blockerName(), L10n::text("desktop.preview", {"Tumbler"}));
    EXPECT_FALSE(d.heldByIndexer());
    ASSERT_TRUE(QuickLookPolicy::heldByPreviewService(d, previews.executables()));
    ASSERT_TRUE(QuickLookPolicy::permits(d.identity, d.failure, d.files, ports.processes.currentUser(),
                                         previews.executables()))
        << (d.failure ? d.failure->rawMessage : "no refusal");
    const EjectionResult after = DiskService::relaunchQuickLook(ports, refused.drive, d, false);
    EXPECT_TRUE(std::holds_alternative<Ejected>(after));
    holder.end();
}

// Tracker and Baloo as this user has them: stand-in programs, Tracker's
// settings as gsettings prints them, Baloo's file in a home of the test's own.
struct Indexers {
    // Tracker indexes /media, where the test's drives are mounted, or else
    // removable drives, each as a place of its own.
    explicit Indexers(bool removable = false) {
        fs::create_directories(folder.path / "home/.config");
        for (const char* program : {"tracker-miner-fs-3", "baloo_file"}) {
            std::ofstream(folder.path / program) << "";
            fs::permissions(folder.path / program, fs::perms::owner_all);
        }
        std::ofstream(rc()) << kept;
        IndexerSetup setup;
        setup.home = (folder.path / "home").string();
        setup.configHome = (folder.path / "home/.config").string();
        setup.trackerPrograms = {(folder.path / "tracker-miner-fs-3").string()};
        setup.balooPrograms = {(folder.path / "baloo_file").string()};
        const std::string schema = "org.freedesktop.Tracker3.Miner.Files ";
        const std::string listing = schema + "ignored-directories-with-content ['.trackerignore', '.git']\n" + schema +
                                    "index-recursive-directories " + (removable ? "['&DOCUMENTS']" : "['/media']") +
                                    "\n" + schema +
                                    "index-removable-devices " + (removable ? "true" : "false") + "\n" + schema +
                                    "index-single-directories ['$HOME']\n";
        setup.trackerSettings = [listing] { return CommandResult{0, listing, "", false}; };
        tools = std::make_unique<LinuxIndexingTools>(setup);
        const SystemPorts& real = linuxPorts();
        ports = std::make_unique<SystemPorts>(SystemPorts{real.diskTools, real.arbitration, real.volumes,
                                                          real.administrator, real.openFiles, real.processes,
                                                          real.loginItems, *tools, real.previewServices});
    }
    fs::path rc() const { return folder.path / "home/.config/baloofilerc"; }
    std::string rcText() const {
        std::ostringstream out;
        out << std::ifstream(rc()).rdbuf();
        return out.str();
    }

    const std::string kept = "[General]\ndbVersion=2\nfolders[$e]=$HOME/\n\n[Basic Settings]\nIndexing-Enabled=true\n";
    Folder folder;
    std::unique_ptr<LinuxIndexingTools> tools;
    std::unique_ptr<SystemPorts> ports;
};

const char* named(SpotlightStatus s) {
    switch (s) {
    case SpotlightStatus::enabled: return "enabled";
    case SpotlightStatus::disabled: return "disabled";
    case SpotlightStatus::unavailable: return "unavailable";
    case SpotlightStatus::absent: return "absent";
    }
    return "?";
}

TEST_F(RealDesktopServices, IndexingSwitchedOnARealDrive) {
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = makeDisk("Stick"));
    const std::string mount = disk->mountPoints()[0];
    Indexers indexers;
    const SystemPorts& ports = *indexers.ports;
    const Drive drive = DiskCatalog::containing(ports, mount);
    const SpotlightStatus before = DiskService::spotlightStatus(ports, drive.volumes.at(0));
    EXPECT_EQ(before, SpotlightStatus::enabled) << "Tracker indexes /media here";

    EXPECT_EQ(DiskService::setSpotlight(ports, drive, true), SpotlightStatus::disabled);
    EXPECT_TRUE(fs::is_regular_file(mount + "/.trackerignore"));
    EXPECT_EQ(indexers.rcText(), "[General]\ndbVersion=2\nexclude folders=" + mount + "/\nfolders[$e]=$HOME/\n\n"
                                 "[Basic Settings]\nIndexing-Enabled=true\n");
    const SpotlightStatus off = DiskService::spotlightStatus(ports, drive.volumes.at(0));
    EXPECT_EQ(DiskService::setSpotlight(ports, drive, false), SpotlightStatus::enabled);
    EXPECT_FALSE(fs::exists(mount + "/.trackerignore"));
    // Baloo's file as it was, but for the drive, which Baloo is now told to index too.
    EXPECT_EQ(indexers.rcText(), "[General]\ndbVersion=2\nfolders[$e]=$HOME/," + mount + "/\n\n"
                                 "[Basic Settings]\nIndexing-Enabled=true\n");
    std::cout << "[ note     ] " << mount << ": " << named(before) << ", switched off: " << named(off)
              << ", on again: " << named(DiskService::spotlightStatus(ports, drive.volumes.at(0))) << "\n";
}

// Debian's real Tracker miner, with a session bus and settings of the
// test's own, on the rule the switch stands on: a marker keeps Tracker out of
// a folder it meets inside one of its places, and counts for nothing at a
// place itself. A folder stands for the drive's root: Tracker crawls into a
// separately mounted file system only as the desktop's volume monitor
// (gvfs, over udisks) reports it, which this machine has not.
TEST_F(RealDesktopServices, TheRealTrackerObeysTheSwitchInsideItsPlacesOnly) {
    const std::string miner = "/usr/libexec/tracker-miner-fs-3";
    for (const std::string& tool : {miner, std::string("/usr/bin/tracker3"), std::string("/usr/bin/gsettings"),
                                    std::string("/usr/bin/dbus-run-session")})
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::string place = root.path();  // below /media: Tracker leaves /tmp alone
    const std::string drive = place + "/Stick";
    fs::create_directories(drive + "/Reports");
    std::ofstream(drive + "/notes.txt") << "minutes";
    std::ofstream(drive + "/Reports/march.txt") << "figures";

    Folder home;
    const std::vector<std::string> environment{
        "HOME=" + home.path.string(), "XDG_CONFIG_HOME=" + (home.path / ".config").string(),
        "XDG_CACHE_HOME=" + (home.path / ".cache").string(),
        "XDG_DATA_HOME=" + (home.path / ".local/share").string(), "GSETTINGS_BACKEND=keyfile"};
    const auto run = [&](const std::vector<std::string>& command, double seconds) {
        std::vector<std::string> arguments = environment;
        arguments.insert(arguments.end(), command.begin(), command.end());
        return CommandRunner::run("/usr/bin/env", arguments, seconds);
    };
    const std::string schema = "org.freedesktop.Tracker3.Miner.Files";
    const auto indexAsItsPlace = [&](const std::string& folder) {
        const std::pair<std::string, std::string> settings[] = {{"index-recursive-directories", "['" + folder + "']"},
                                                                {"index-single-directories", "@as []"},
                                                                {"index-removable-devices", "false"}};
        for (const auto& [key, value] : settings) {
            const CommandResult set = run({"/usr/bin/gsettings", "set", schema, key, value}, 30);
            ASSERT_EQ(set.status, 0) << key << ": " << set.error;
        }
    };
    // The drive's files in the miner's index after a crawl from scratch.
    const auto indexed = [&] {
        fs::remove_all(home.path / ".cache");
        const CommandResult crawl =
            run({"/usr/bin/dbus-run-session", "--", miner, "--no-daemon", "--initial-sleep", "0"}, 180);
        EXPECT_EQ(crawl.status, 0) << crawl.error;
        const CommandResult query =
            run({"/usr/bin/tracker3", "sparql", "--database", (home.path / ".cache/tracker3/files").string(), "--query",
                 "SELECT DISTINCT ?u WHERE { ?u a nfo:FileDataObject }"},
                60);
        EXPECT_EQ(query.status, 0) << query.error;
        const std::string prefix = "file://" + drive + "/";
        std::set<std::string> files;
        std::istringstream lines(query.output);
        for (std::string line; std::getline(lines, line);)
            if (const size_t at = line.find(prefix); at != std::string::npos)
                files.insert(line.substr(at + prefix.size()));
        return files;
    };
    IndexerSetup setup;
    setup.home = home.path.string();
    setup.configHome = (home.path / ".config").string();
    setup.trackerPrograms = {miner};
    setup.trackerSettings = [&] { return run({"/usr/bin/gsettings", "list-recursively", schema}, 30); };
    const LinuxIndexingTools tools(setup);
    struct stat info {};
    ASSERT_EQ(::stat(drive.c_str(), &info), 0);
    MountedVolume volume;
    volume.path = drive;
    volume.deviceNumber = static_cast<std::uint64_t>(info.st_dev);
    const std::set<std::string> everything{"Reports", "Reports/march.txt", "notes.txt"};

    // Inside one of Tracker's places: the switch's marker keeps it out.
    indexAsItsPlace(place);
    ASSERT_EQ(indexed(), everything) << "the miner indexes the folder before the switch";
    const std::string before = tools.status(drive, 30).output;
    EXPECT_EQ(before, "Indexing enabled.\n");
    ASSERT_TRUE(tools.switchForUser(volume, true));
    const std::string off = tools.status(drive, 30).output;
    EXPECT_EQ(off, "Indexing disabled.\n");
    EXPECT_EQ(indexed(), std::set<std::string>{}) << "switched off, the miner leaves its files alone";
    ASSERT_TRUE(tools.switchForUser(volume, false));
    EXPECT_EQ(tools.status(drive, 30).output, "Indexing enabled.\n");
    EXPECT_EQ(indexed(), everything) << "switched on again, the miner indexes them";

    // The folder as a place of Tracker's own: a marker there changes nothing,
    // so the switch refuses and says where it can be changed.
    indexAsItsPlace(drive);
    std::ofstream(drive + "/.trackerignore") << "";
    EXPECT_EQ(indexed(), everything) << "the miner indexes a place of its own whatever it holds";
    EXPECT_EQ(tools.status(drive, 30).output, "Indexing enabled.\n");
    EXPECT_EQ(errorOf([&] { tools.switchForUser(volume, true); }), L10n::text("spotlight.indexerPlace"));
    std::cout << "[ note     ] the real miner, " << drive << " inside its place: " << before
              << "           switched off: " << off;
}

// A drive mounted read-only is refused before anything is written; a drive
// whose file system has no room for one more entry says so.
TEST_F(RealDesktopServices, IndexingSwitchRefusedOnAReadOnlyOrFullDrive) {
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = makeDisk("Full", 8));
    const std::string mount = disk->mountPoints()[0];
    // Every inode taken: not one more entry fits at the root.
    for (int i = 0;; ++i) {
        const std::string name = mount + "/f" + std::to_string(i);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) break;
        ::close(fd);
        ASSERT_LT(i, 1000000);
    }
    Indexers indexers;
    const SystemPorts& ports = *indexers.ports;
    EXPECT_EQ(errorOf([&] { DiskService::setSpotlight(ports, DiskCatalog::containing(ports, mount), true); }),
              L10n::text("spotlight.driveFull"));
    EXPECT_FALSE(fs::exists(mount + "/.trackerignore"));
    EXPECT_EQ(indexers.rcText(), indexers.kept) << "Baloo's file is only written once the drive took its marker";

    testing::mustRun("/bin/mount", {"-o", "remount,ro", mount});
    EXPECT_EQ(errorOf([&] { DiskService::setSpotlight(ports, DiskCatalog::containing(ports, mount), true); }),
              L10n::text("spotlight.cannotChange"));
    EXPECT_EQ(indexers.rcText(), indexers.kept);
    testing::mustRun("/bin/mount", {"-o", "remount,rw", mount});
}

// Root's own scan already looked into every process it could: complete
// unless something stayed out of reach, and then it says so.
TEST_F(RealDesktopServices, RootsScanIsCompleteUnlessSomethingStayedOutOfReach) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root";
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = makeDisk("Root"));
    const std::string mount = disk->mountPoints()[0];
    const SystemPorts& ports = linuxPorts();
    const Diagnosis d = DiskService::diagnose(ports, DiskCatalog::containing(ports, mount), std::nullopt, false);
    EXPECT_EQ(d.complete, !d.note.has_value()) << d.note.value_or("");
}

}  // namespace
}  // namespace vantrel
