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
#include "Skips.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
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
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (!fs::exists(ProbeHolder::probePath())) VANTREL_SKIP() << "hold-probe was not built";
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
    // Tracker's one recursive place, Baloo's folders.
    Indexers(const std::string& trackerPlace, const std::string& balooFolders) {
        fs::create_directories(folder.path / "home/.config");
        for (const char* program : {"tracker-miner-fs-3", "baloo_file"}) {
            std::ofstream(folder.path / program) << "";
            fs::permissions(folder.path / program, fs::perms::owner_all);
        }
        kept = "[General]\ndbVersion=2\nfolders[$e]=" + balooFolders + "\n\n[Basic Settings]\nIndexing-Enabled=true\n";
        std::ofstream(rc()) << kept;
        IndexerSetup setup;
        setup.home = (folder.path / "home").string();
        setup.configHome = (folder.path / "home/.config").string();
        setup.trackerPrograms = {(folder.path / "tracker-miner-fs-3").string()};
        setup.balooPrograms = {(folder.path / "baloo_file").string()};
        const std::string schema = "org.freedesktop.Tracker3.Miner.Files ";
        const std::string listing = schema + "ignored-directories-with-content ['.trackerignore', '.git']\n" + schema +
                                    "index-recursive-directories ['" + trackerPlace + "']\n" + schema +
                                    "index-removable-devices false\n" + schema + "index-single-directories ['$HOME']\n";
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

    std::string kept;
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

// Baloo told to index /media, Tracker's place above the drive: Tracker does
// not go into a file system mounted below its place, so the switch leaves the
// drive's root alone and acts on Baloo's file. With a place of Tracker's own
// on the drive, switching off is refused and nothing is written.
TEST_F(RealDesktopServices, IndexingSwitchedOnARealDrive) {
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = makeDisk("Stick"));
    const std::string mount = disk->mountPoints()[0];
    fs::create_directories(mount + "/Docs");
    {
        Indexers indexers(root.path(), "$HOME/,/media/");
        const SystemPorts& ports = *indexers.ports;
        const Drive drive = DiskCatalog::containing(ports, mount);
        const SpotlightStatus before = DiskService::spotlightStatus(ports, drive.volumes.at(0));
        EXPECT_EQ(before, SpotlightStatus::enabled) << "Baloo indexes /media";
        EXPECT_EQ(DiskService::indexingControl(ports, drive.volumes.at(0)).decider, IndexingDecider::driveSwitch)
            << "Tracker leaves the drive to Baloo, whose switch works";
        EXPECT_EQ(DiskService::setSpotlight(ports, drive, true), SpotlightStatus::disabled);
        EXPECT_FALSE(fs::exists(mount + "/.trackerignore")) << "Tracker never goes in: nothing written on the drive";
        EXPECT_EQ(indexers.rcText(), "[General]\ndbVersion=2\nexclude folders=" + mount +
                                         "/\nfolders[$e]=$HOME/,/media/\n\n[Basic Settings]\nIndexing-Enabled=true\n");
        const SpotlightStatus off = DiskService::spotlightStatus(ports, drive.volumes.at(0));
        EXPECT_EQ(DiskService::setSpotlight(ports, drive, false), SpotlightStatus::enabled);
        EXPECT_EQ(indexers.rcText(), indexers.kept) << "Baloo's file as it was";
        std::cout << "[ note     ] " << mount << ": " << named(before) << ", switched off: " << named(off)
                  << ", on again: " << named(DiskService::spotlightStatus(ports, drive.volumes.at(0))) << "\n";
    }
    for (const std::string& place : {mount, mount + "/Docs"}) {
        Indexers indexers(place, "$HOME/");
        const SystemPorts& ports = *indexers.ports;
        const Drive drive = DiskCatalog::containing(ports, mount);
        EXPECT_EQ(DiskService::spotlightStatus(ports, drive.volumes.at(0)), SpotlightStatus::enabled) << place;
        EXPECT_EQ(DiskService::indexingControl(ports, drive.volumes.at(0)).decider, IndexingDecider::indexerPlace)
            << place;
        EXPECT_EQ(errorOf([&] { DiskService::setSpotlight(ports, drive, true); }),
                  L10n::text("spotlight.indexerPlace"))
            << place;
        EXPECT_FALSE(fs::exists(mount + "/.trackerignore")) << place;
        EXPECT_EQ(indexers.rcText(), indexers.kept) << place;
    }
}

// Debian's real Tracker miner, with a session bus, settings and a home of
// the test's own, crawling from scratch each time it is asked what it indexes.
struct RealTracker {
    static constexpr const char* miner = "/usr/libexec/tracker-miner-fs-3";
    static constexpr const char* schema = "org.freedesktop.Tracker3.Miner.Files";

    // Why it cannot run here, if it cannot.
    static std::optional<std::string> unavailable() {
        for (const char* tool : {miner, "/usr/bin/tracker3", "/usr/bin/gsettings", "/usr/bin/dbus-run-session"})
            if (!fs::exists(tool)) return std::string(tool) + " is not installed";
        return std::nullopt;
    }

    CommandResult run(const std::vector<std::string>& command, double seconds) const {
        std::vector<std::string> arguments{
            "HOME=" + home.path.string(), "XDG_CONFIG_HOME=" + (home.path / ".config").string(),
            "XDG_CACHE_HOME=" + (home.path / ".cache").string(),
            "XDG_DATA_HOME=" + (home.path / ".local/share").string(), "GSETTINGS_BACKEND=keyfile"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return CommandRunner::run("/usr/bin/env", arguments, seconds);
    }

    // `folder` as Tracker's one place, recursive.
    void indexOnly(const std::string& folder) const {
        const std::pair<std::string, std::string> settings[] = {{"index-recursive-directories", "['" + folder + "']"},
                                                                {"index-single-directories", "@as []"},
                                                                {"index-removable-devices", "false"}};
        for (const auto& [key, value] : settings) {
            const CommandResult set = run({"/usr/bin/gsettings", "set", schema, key, value}, 30);
            EXPECT_EQ(set.status, 0) << key << ": " << set.error;
        }
    }

    // What the miner's index holds below `folder` after a crawl from scratch.
    std::set<std::string> indexedBelow(const std::string& folder) const {
        fs::remove_all(home.path / ".cache");
        const CommandResult crawl =
            run({"/usr/bin/dbus-run-session", "--", miner, "--no-daemon", "--initial-sleep", "0"}, 180);
        EXPECT_EQ(crawl.status, 0) << crawl.error;
        const CommandResult query =
            run({"/usr/bin/tracker3", "sparql", "--database", (home.path / ".cache/tracker3/files").string(), "--query",
                 "SELECT DISTINCT ?u WHERE { ?u a nfo:FileDataObject }"},
                60);
        EXPECT_EQ(query.status, 0) << query.error;
        const std::string prefix = "file://" + folder + "/";
        std::set<std::string> files;
        std::istringstream lines(query.output);
        for (std::string line; std::getline(lines, line);)
            if (const size_t at = line.find(prefix); at != std::string::npos) files.insert(line.substr(at + prefix.size()));
        return files;
    }

    // The switch as this user has Tracker.
    LinuxIndexingTools tools() const {
        IndexerSetup setup;
        setup.home = home.path.string();
        setup.configHome = (home.path / ".config").string();
        setup.trackerPrograms = {miner};
        setup.trackerSettings = [this] { return run({"/usr/bin/gsettings", "list-recursively", schema}, 30); };
        return LinuxIndexingTools(setup);
    }

    Folder home;
};

MountedVolume volumeAt(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    MountedVolume volume;
    volume.path = path;
    volume.deviceNumber = static_cast<std::uint64_t>(info.st_dev);
    return volume;
}

// The rule the marker stands on: Tracker heeds it in a folder it meets
// inside one of its places, and not at a place itself. A plain folder
// stands for the drive's root here; the test below has a real drive.
TEST_F(RealDesktopServices, TheRealTrackerObeysTheSwitchInsideItsPlacesOnly) {
    if (auto reason = RealTracker::unavailable()) VANTREL_SKIP_BECAUSE(*reason);
    const std::string place = root.path();  // below /media: Tracker leaves /tmp alone
    const std::string drive = place + "/Stick";
    fs::create_directories(drive + "/Reports");
    std::ofstream(drive + "/notes.txt") << "minutes";
    std::ofstream(drive + "/Reports/march.txt") << "figures";
    const RealTracker tracker;
    const LinuxIndexingTools tools = tracker.tools();
    const MountedVolume volume = volumeAt(drive);
    const std::set<std::string> everything{"Reports", "Reports/march.txt", "notes.txt"};

    // Inside one of Tracker's places: the switch's marker keeps it out.
    tracker.indexOnly(place);
    ASSERT_EQ(tracker.indexedBelow(drive), everything) << "the miner indexes the folder before the switch";
    const std::string before = tools.status(drive, 30).output;
    EXPECT_EQ(before, "Indexing enabled.\n");
    ASSERT_TRUE(tools.switchForUser(volume, true));
    const std::string off = tools.status(drive, 30).output;
    EXPECT_EQ(off, "Indexing disabled.\n");
    EXPECT_EQ(tracker.indexedBelow(drive), std::set<std::string>{}) << "switched off, the miner leaves its files alone";
    ASSERT_TRUE(tools.switchForUser(volume, false));
    EXPECT_EQ(tools.status(drive, 30).output, "Indexing enabled.\n");
    EXPECT_EQ(tracker.indexedBelow(drive), everything) << "switched on again, the miner indexes them";

    // The folder as a place of Tracker's own: a marker there changes nothing,
    // so the switch refuses and says where it can be changed.
    tracker.indexOnly(drive);
    std::ofstream(drive + "/.trackerignore") << "";
    EXPECT_EQ(tracker.indexedBelow(drive), everything) << "the miner indexes a place of its own whatever it holds";
    EXPECT_EQ(tools.status(drive, 30).output, "Indexing enabled.\n");
    EXPECT_EQ(errorOf([&] { tools.switchForUser(volume, true); }), L10n::text("spotlight.indexerPlace"));
    std::cout << "[ note     ] the real miner, " << drive << " inside its place: " << before
              << "           switched off: " << off;
}

// A real drive: Tracker does not go from a place into a file system mounted
// below it, and indexes a drive that is, or holds, a place of its own
// whatever its root holds. The status says which; the switch never claims
// to have turned off what a marker cannot.
TEST_F(RealDesktopServices, TheRealTrackerOnARealDrive) {
    if (auto reason = RealTracker::unavailable()) VANTREL_SKIP_BECAUSE(*reason);
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = makeDisk("Stick"));
    const std::string mount = disk->mountPoints()[0];
    fs::create_directories(mount + "/Docs/Reports");
    std::ofstream(mount + "/Docs/notes.txt") << "minutes";
    std::ofstream(mount + "/Docs/Reports/march.txt") << "figures";
    const RealTracker tracker;
    const LinuxIndexingTools tools = tracker.tools();
    const MountedVolume volume = volumeAt(mount);
    const std::set<std::string> docs{"Docs", "Docs/Reports", "Docs/Reports/march.txt", "Docs/notes.txt"};
    std::ostringstream note;

    tracker.indexOnly(root.path());
    EXPECT_EQ(tracker.indexedBelow(mount), std::set<std::string>{}) << "a place above the mount point";
    const std::string above = tools.status(mount, 30).output;
    EXPECT_EQ(above, "Indexing disabled.\n");
    EXPECT_EQ(tools.control(mount, 30).decider, IndexingDecider::removableLeftOut) << "no switch: it would be refused";
    EXPECT_EQ(errorOf([&] { tools.switchForUser(volume, false); }), L10n::text("spotlight.removableDevicesOff"));
    note << "place above the drive: miner indexes nothing on it, " << above.substr(0, above.size() - 1);

    for (const std::string& place : {mount, mount + "/Docs"}) {
        tracker.indexOnly(place);
        const std::set<std::string>& expected = docs;
        const std::set<std::string> indexed = tracker.indexedBelow(mount);
        EXPECT_TRUE(std::includes(indexed.begin(), indexed.end(), expected.begin(), expected.end()))
            << place << ": " << ::testing::PrintToString(indexed);
        const std::string status = tools.status(mount, 30).output;
        EXPECT_EQ(status, "Indexing enabled.\n") << place;
        EXPECT_EQ(tools.control(mount, 30).decider, IndexingDecider::indexerPlace) << place;
        EXPECT_EQ(errorOf([&] { tools.switchForUser(volume, true); }), L10n::text("spotlight.indexerPlace")) << place;
        EXPECT_FALSE(fs::exists(mount + "/.trackerignore")) << place;
        // A marker at the root would not have helped.
        std::ofstream(mount + "/.trackerignore") << "";
        const std::set<std::string> marked = tracker.indexedBelow(mount);
        EXPECT_TRUE(std::includes(marked.begin(), marked.end(), expected.begin(), expected.end())) << place;
        fs::remove(mount + "/.trackerignore");
        note << "; place " << place << ": miner indexes " << indexed.size() << " entries (with a marker at the root: "
             << marked.size() << "), " << status.substr(0, status.size() - 1) << ", switching off refused";
    }
    std::cout << "[ note     ] the real miner on a real drive: " << note.str() << "\n";
}

// KDE's real indexer (Debian's baloo_file), with a session bus and a home
// of the test's own, on a real drive mounted below one of its folders: Baloo
// goes into a file system mounted there, and leaves out what its excluded
// folders name, which is what the switch writes.
TEST_F(RealDesktopServices, TheRealBalooObeysTheSwitchOnARealDrive) {
    const std::string indexer = "/usr/bin/baloo_file";
    for (const std::string& tool : {indexer, std::string("/usr/bin/balooctl"), std::string("/usr/bin/balooshow"),
                                    std::string("/usr/bin/dbus-run-session")})
        if (!fs::exists(tool)) VANTREL_SKIP() << tool << " is not installed";
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = makeDisk("Stick"));
    const std::string mount = disk->mountPoints()[0];
    const std::string note = mount + "/Docs/notes.txt", elsewhere = root.path() + "/Plain/list.txt";
    fs::create_directories(mount + "/Docs");
    fs::create_directories(root.path() + "/Plain");
    std::ofstream(note) << "minutes";
    std::ofstream(elsewhere) << "groceries";

    Folder home;
    fs::create_directories(home.path / ".config");
    const std::string rc = (home.path / ".config/baloofilerc").string();
    std::ofstream(rc) << "[General]\ndbVersion=2\nfolders[$e]=" << root.path()
                      << "/\nfirst run=false\n\n[Basic Settings]\nIndexing-Enabled=true\n";
    // Which of the two files the indexer holds once it has gone through its
    // folders from scratch: it is waited for until idle with the file
    // elsewhere indexed, which shows it has been through them.
    const auto indexed = [&] {
        fs::remove_all(home.path / ".local/share/baloo");
        const std::string script =
            "\"$0\" >/dev/null 2>&1 & indexer=$!\n"
            "for i in $(seq 1 240); do\n"
            "  balooctl status 2>/dev/null | grep -q 'Indexer state: Idle' &&\n"
            "    ! balooshow \"$1\" 2>&1 | grep -q 'No index information' && break\n"
            "  sleep 0.25\n"
            "done\n"
            "for f in \"$1\" \"$2\"; do balooshow \"$f\" 2>&1 | grep -q 'No index information' || echo \"$f\"; done\n"
            "kill $indexer; wait $indexer 2>/dev/null; exit 0\n";
        const CommandResult run = CommandRunner::run(
            "/usr/bin/env",
            {"HOME=" + home.path.string(), "XDG_CONFIG_HOME=" + (home.path / ".config").string(),
             "XDG_DATA_HOME=" + (home.path / ".local/share").string(),
             "XDG_CACHE_HOME=" + (home.path / ".cache").string(), "QT_QPA_PLATFORM=offscreen",
             "/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script, indexer, elsewhere, note},
            120);
        EXPECT_EQ(run.status, 0) << run.error;
        std::set<std::string> files;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) files.insert(line);
        return files;
    };
    IndexerSetup setup;
    setup.home = home.path.string();
    setup.configHome = (home.path / ".config").string();
    setup.balooPrograms = {indexer};
    const LinuxIndexingTools tools(setup);
    const MountedVolume volume = volumeAt(mount);

    const std::string before = tools.status(mount, 30).output;
    EXPECT_EQ(before, "Indexing enabled.\n");
    EXPECT_EQ(tools.control(mount, 30).decider, IndexingDecider::driveSwitch);
    ASSERT_EQ(indexed(), (std::set<std::string>{elsewhere, note})) << "Baloo goes into the drive before the switch";
    ASSERT_TRUE(tools.switchForUser(volume, true));
    const std::string off = tools.status(mount, 30).output;
    EXPECT_EQ(off, "Indexing disabled.\n");
    EXPECT_EQ(indexed(), std::set<std::string>{elsewhere}) << "switched off, Baloo leaves the drive alone";
    ASSERT_TRUE(tools.switchForUser(volume, false));
    EXPECT_EQ(tools.status(mount, 30).output, "Indexing enabled.\n");
    EXPECT_EQ(indexed(), (std::set<std::string>{elsewhere, note})) << "switched on again, Baloo indexes it";
    std::cout << "[ note     ] the real Baloo, " << mount << " below its folder: " << before
              << "           switched off: " << off;
}

// A drive mounted read-only is refused before anything is written. Where
// Tracker heeds a marker (a folder it reaches from a place above), a file
// system with no room for one more entry says so.
TEST_F(RealDesktopServices, IndexingSwitchRefusedOnAReadOnlyOrFullDrive) {
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = makeDisk("Full", 8));
    const std::string mount = disk->mountPoints()[0];
    const std::string folder = mount + "/Folder";
    fs::create_directories(folder);
    // Every inode taken: not one more entry fits.
    for (int i = 0;; ++i) {
        const std::string name = mount + "/f" + std::to_string(i);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) break;
        ::close(fd);
        ASSERT_LT(i, 1000000);
    }
    Indexers indexers(mount, "$HOME/,/media/");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    MountedVolume inside;
    inside.path = folder;
    inside.deviceNumber = static_cast<std::uint64_t>(info.st_dev);
    EXPECT_EQ(errorOf([&] { indexers.tools->switchForUser(inside, true); }), L10n::text("spotlight.driveFull"));
    EXPECT_FALSE(fs::exists(folder + "/.trackerignore"));
    EXPECT_EQ(indexers.rcText(), indexers.kept) << "Baloo's file is only written once the marker is in place";

    const SystemPorts& ports = *indexers.ports;
    testing::mustRun("/bin/mount", {"-o", "remount,ro", mount});
    EXPECT_EQ(errorOf([&] { DiskService::setSpotlight(ports, DiskCatalog::containing(ports, mount), true); }),
              L10n::text("spotlight.cannotChange"));
    EXPECT_EQ(indexers.rcText(), indexers.kept);
    testing::mustRun("/bin/mount", {"-o", "remount,rw", mount});
}

// Root's own scan already looked into every process it could: complete
// unless something stayed out of reach, and then it says so.
TEST_F(RealDesktopServices, RootsScanIsCompleteUnlessSomethingStayedOutOfReach) {
    if (::geteuid() != 0) VANTREL_SKIP() << "not root";
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = makeDisk("Root"));
    const std::string mount = disk->mountPoints()[0];
    ProbeHolder holder("write", mount + "/held.txt");
    ASSERT_GT(holder.pid(), 0);
    // What root can look into here, found the plain way: a process whose
    // program link root may not read (a sandbox's supervisor, as PID 1 is
    // in some containers) stays out of reach. Kernel threads have none.
    bool outOfReach = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char target[4096];
        if (::readlink((entry.path() / "exe").c_str(), target, sizeof target) < 0 && (errno == EACCES || errno == EPERM))
            outOfReach = true;
    }
    const SystemPorts& ports = linuxPorts();
    const Diagnosis d = DiskService::diagnose(ports, DiskCatalog::containing(ports, mount), std::nullopt, false);
    EXPECT_TRUE(std::any_of(d.files.begin(), d.files.end(), [&](const OpenFile& f) {
        return f.pid == holder.pid() && f.path == mount + "/held.txt";
    }));
    EXPECT_EQ(d.complete, !outOfReach) << d.note.value_or("");
    if (outOfReach)
        EXPECT_EQ(d.note, L10n::text("diagnosis.inaccessibleFiles"));
    else
        EXPECT_FALSE(d.note) << *d.note;
    EXPECT_FALSE(d.administrator) << "root's own scan is no administrator's list: later passes refresh it";
}

}  // namespace
}  // namespace vantrel
