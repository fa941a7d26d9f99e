// The application model on real drives: the real core and this machine's
// adapters, on a runtime with a thread of its own, steered the way the
// panel steers it. Disk images on loop devices, held by child processes.
#include "DesktopServices.h"
#include "LiveModel.h"
#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "RealSystem.h"
#include "commands/CommandRunner.h"
#include "platform/linux/ScanHelper.h"
#include "text/L10n.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using testing::DesktopServices;
using testing::isAttached;
using testing::isMounted;
using testing::LiveModel;
using testing::LoopDisk;
using testing::MountRoot;
using testing::Partition;
using testing::ProbeHolder;

// Whether child `pid` ends, killed by `signal`, within `seconds`. It is left
// unreaped, so that its number cannot be taken over before its owner reaps it.
bool endsBySignal(pid_t pid, int signal, int seconds) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    pollfd ended{pidfd, POLLIN, 0};
    const bool gone = ::poll(&ended, 1, seconds * 1000) == 1;
    ::close(pidfd);
    siginfo_t info{};
    return gone && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid && info.si_code == CLD_KILLED && info.si_status == signal;
}

const OpenFile* fileOf(const Diagnosis& diagnosis, pid_t pid, const std::string& path) {
    auto it = std::find_if(diagnosis.files.begin(), diagnosis.files.end(),
                           [&](const OpenFile& f) { return f.pid == pid && f.path == path; });
    return it == diagnosis.files.end() ? nullptr : &*it;
}

bool lists(const std::vector<Drive>& drives, const std::string& bsdName) {
    return std::any_of(drives.begin(), drives.end(), [&](const Drive& d) { return d.bsdName == bsdName; });
}

// What the panel shows of one drive at one moment.
struct Card {
    std::optional<Diagnosis> diagnosis;
    bool diagnosisShown = false;
    std::optional<std::string> error;
};

Card cardOf(LiveModel& live, const std::string& id) {
    return live([&](AppModel& model) {
        Card card;
        if (auto it = model.diagnoses().find(id); it != model.diagnoses().end()) card.diagnosis = it->second;
        card.diagnosisShown = model.visibleDiagnoses().count(id) > 0;
        card.error = model.error();
        return card;
    });
}

class RealModel : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (!fs::exists("/usr/bin/lsof")) VANTREL_SKIP() << "lsof is not installed";
    }
};

TEST_F(RealModel, AHeldDriveIsRefusedFreedByStoppingItsHolderAndEjected) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Field Notes", "Notes", 16}},
                                          false);
    });
    const std::string mount = disk->mountPoints()[0];
    const std::string path = mount + "/draft.txt";
    ProbeHolder holder("write", path);
    ASSERT_GT(holder.pid(), 0);
    const pid_t pid = holder.pid();

    LiveModel live;
    live([](AppModel& model) { model.refresh(); });
    ASSERT_TRUE(live.settle());
    const std::optional<Drive> drive = live.driveAt(mount);
    ASSERT_TRUE(drive) << "the model does not list the image mounted at " << mount;
    const std::string id = drive->id();

    // Refused: the card shows who holds the drive, and the drive stays.
    live([&](AppModel& model) { model.eject(*drive); });
    ASSERT_TRUE(live.settle());
    Card refused = cardOf(live, id);
    EXPECT_FALSE(refused.error) << *refused.error;
    ASSERT_TRUE(refused.diagnosis) << "no diagnosis under the drive's id after the refusal";
    EXPECT_TRUE(refused.diagnosisShown);
    ASSERT_TRUE(refused.diagnosis->failure);
    EXPECT_EQ(refused.diagnosis->failure->pid, pid) << refused.diagnosis->failure->rawMessage;
    const OpenFile* held = fileOf(*refused.diagnosis, pid, path);
    ASSERT_TRUE(held) << "the holder's file is not among the " << refused.diagnosis->files.size() << " files";
    EXPECT_EQ(held->command, "hold-probe");
    EXPECT_TRUE(isMounted(mount));
    EXPECT_TRUE(isAttached(disk->name()));

    // Stopping the holder ends it, and the drive's fresh look finds nothing open.
    const OpenFile file = *held;
    live([&](AppModel& model) { model.stopProcess(file, *drive, false); });
    ASSERT_TRUE(live.settle());
    EXPECT_TRUE(endsBySignal(pid, SIGTERM, 10)) << "the holder did not end by SIGTERM";
    Card stopped = cardOf(live, id);
    EXPECT_FALSE(stopped.error) << *stopped.error;
    ASSERT_TRUE(stopped.diagnosis);
    EXPECT_FALSE(stopped.diagnosis->failure) << "the fresh look carries no refusal";
    EXPECT_TRUE(stopped.diagnosis->files.empty()) << stopped.diagnosis->files.front().path;
    EXPECT_TRUE(stopped.diagnosisShown);

    // Ejected: the card goes at once, with the banner naming the drive.
    live([&](AppModel& model) { model.eject(*drive); });
    std::optional<std::string> success;
    std::vector<Drive> remaining;
    std::optional<std::string> error;
    ASSERT_TRUE(live.waitUntil([&](const AppModel& model) {
        if (model.busyID()) return false;
        success = model.success();
        remaining = model.drives();
        error = model.error();
        return true;
    }));
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(success, L10n::text("ejection.safeToRemove", {drive->name}));
    EXPECT_FALSE(lists(remaining, drive->bsdName));
    ASSERT_TRUE(live.settle());
    EXPECT_FALSE(lists(live([](AppModel& model) { return model.drives(); }), drive->bsdName));
    EXPECT_FALSE(isMounted(mount));
    EXPECT_FALSE(isAttached(disk->name())) << "the loop device is still attached";
    EXPECT_TRUE(live.finish()) << "a blocking call was still running";
}

// Where pkexec finds the system bus. Being setuid, it reads no address from
// the environment and asks the bus at this fixed path.
constexpr const char* systemBusSocket = "/run/dbus/system_bus_socket";
constexpr const char* ourSockets = "/run/vantrel-desktop-";

// The fixed path leads to the tests' own bus while the object lives, where
// nothing is there; a link left by an earlier run that ended too early is
// taken over.
class SystemBusLink {
public:
    explicit SystemBusLink(const std::string& socket) {
        std::error_code ec;
        const fs::file_status there = fs::symlink_status(systemBusSocket, ec);
        if (fs::exists(there)) {
            const std::string target = fs::is_symlink(there) ? fs::read_symlink(systemBusSocket, ec).string() : "";
            if (target.rfind(ourSockets, 0) != 0 || fs::exists(target)) {
                unavailable_ = std::string(systemBusSocket) +
                               " is taken (this machine's own system bus?); pkexec would ask its polkit, not the "
                               "tests' own";
                return;
            }
            fs::remove(systemBusSocket, ec);
        }
        madeFolder_ = fs::create_directories(fs::path(systemBusSocket).parent_path(), ec);
        fs::create_symlink(socket, systemBusSocket, ec);
        if (ec) {
            unavailable_ = std::string("cannot link ") + systemBusSocket + " to the tests' bus: " + ec.message();
            return;
        }
        socket_ = socket;
    }
    ~SystemBusLink() {
        std::error_code ec;
        if (!socket_.empty() && fs::read_symlink(systemBusSocket, ec) == socket_) fs::remove(systemBusSocket, ec);
        if (madeFolder_) fs::remove(fs::path(systemBusSocket).parent_path(), ec);
    }
    SystemBusLink(const SystemBusLink&) = delete;
    SystemBusLink& operator=(const SystemBusLink&) = delete;

    const std::optional<std::string>& unavailable() const { return unavailable_; }

private:
    std::optional<std::string> unavailable_;
    std::string socket_;
    bool madeFolder_ = false;
};

// The administrator scan (the program's own action, nothing else) of a
// volume mounted at a folder named "Withheld" is refused; every other the
// test user asks for is allowed, without a prompt. pkexec of any other
// program falls under the generic action, which no rule allows here.
std::string administratorRules() {
    return std::string("polkit.addRule(function(action, subject) {\n"
                       "    if (action.id != \"") +
           ScanHelper::actionId + "\" || subject.user != \"" + DesktopServices::user +
           "\")\n"
           "        return polkit.Result.NOT_HANDLED;\n"
           "    var line = action.lookup(\"command_line\") || \"\";\n"
           "    return line.indexOf(\"/Withheld\") >= 0 ? polkit.Result.NO : polkit.Result.YES;\n"
           "});\n";
}

// The action as the package installs it, its helper to be filled in.
DesktopServices::Action scanAction() {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/packaging/" + ScanHelper::actionId + ".policy.in");
    std::stringstream text;
    text << in.rdbuf();
    return {ScanHelper::actionId, text.str()};
}

// The probe's outcome: what the model holds after examining the drive.
struct Examination {
    std::vector<OpenFile> files;  // pid, path and command
    std::optional<bool> complete;
    std::optional<std::string> note;
    std::optional<std::string> error;
    std::string raw;
};

class RealModelAdministrator : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        services = new DesktopServices(administratorRules(), scanAction());
        if (!services->unavailable()) {
            const std::string prefix = "unix:path=";
            link = new SystemBusLink(services->busAddress().substr(prefix.size()));
        }
    }
    static void TearDownTestSuite() {
        delete link;
        link = nullptr;
        delete services;
        services = nullptr;
    }
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (services->unavailable()) VANTREL_SKIP_BECAUSE(*services->unavailable());
        if (link->unavailable()) VANTREL_SKIP_BECAUSE(*link->unavailable());
        for (const char* program : {"/usr/bin/pkexec", "/usr/bin/pkaction", "/usr/bin/lsof"})
            if (::access(program, X_OK) != 0) VANTREL_SKIP() << program << " is not installed";
        helper = (fs::path(services->program()).parent_path() / ScanHelper::programName).string();
        ASSERT_TRUE(fs::exists(helper)) << "the scan helper is built with the tests";
        // Beside the program's copy, where its string tables are and the user may run it.
        probe = (fs::path(services->program()).parent_path() / "model-probe").string();
        fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "model-probe", probe,
                      fs::copy_options::overwrite_existing);
    }

    // The model run by the test user, examining the drive at `mount`, in
    // the language of this process.
    Examination examine(const std::string& mount, bool administrator) {
        std::vector<std::string> arguments;
        std::vector<std::string> settings;
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* value = std::getenv(name))
                settings.push_back(std::string(name) + "=" + value);
            else
                arguments.insert(arguments.end(), {"-u", name});
        }
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        arguments.insert(arguments.end(), {probe, mount, administrator ? "administrator" : "plain"});
        CommandResult run = services->runAsUser("/usr/bin/env", arguments, 180);
        Examination out;
        out.raw = run.output + run.error;
        EXPECT_EQ(run.status, 0) << out.raw;
        EXPECT_FALSE(run.timedOut);
        const auto parsed = nlohmann::json::parse(run.output, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            ADD_FAILURE() << "the probe wrote no JSON: " << out.raw;
            return out;
        }
        for (const auto& file : parsed.value("files", nlohmann::json::array())) {
            OpenFile seen;
            seen.pid = file.at("pid").get<std::int32_t>();
            seen.path = file.at("path").get<std::string>();
            seen.command = file.at("command").get<std::string>();
            out.files.push_back(seen);
        }
        if (parsed.contains("complete") && parsed["complete"].is_boolean())
            out.complete = parsed["complete"].get<bool>();
        if (parsed.contains("note") && parsed["note"].is_string()) out.note = parsed["note"].get<std::string>();
        if (parsed.contains("error") && parsed["error"].is_string()) out.error = parsed["error"].get<std::string>();
        return out;
    }

    static DesktopServices* services;
    static SystemBusLink* link;
    std::string probe;
    std::string helper;
};

DesktopServices* RealModelAdministrator::services = nullptr;
SystemBusLink* RealModelAdministrator::link = nullptr;

TEST_F(RealModelAdministrator, SeesAHolderOfAnotherUserThatThePlainScanCannotSee) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk =
            std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Granted", "Granted", 16}}, false);
    });
    const std::string mount = disk->mountPoints()[0];
    const std::string path = mount + "/ledger.txt";
    ProbeHolder holder("write", path);  // root's, not the user's
    ASSERT_GT(holder.pid(), 0);
    // Another of root's, writing through a bind mount of the drive elsewhere:
    // the administrator's list finds it as the ejection would.
    const std::string elsewhere = "/tmp/vantrel-bound-" + std::to_string(::getpid());
    fs::create_directories(elsewhere);
    ASSERT_EQ(CommandRunner::run("/bin/mount", {"--bind", mount, elsewhere}, 30).status, 0);
    struct Unbind {
        std::string at;
        ~Unbind() {
            CommandRunner::run("/bin/umount", {at}, 30);
            std::error_code ec;
            fs::remove(at, ec);
        }
    } unbind{elsewhere};
    ProbeHolder bound("write", elsewhere + "/through-bind.txt");
    ASSERT_GT(bound.pid(), 0);
    auto holds = [&](const Examination& e) {
        return std::any_of(e.files.begin(), e.files.end(), [&](const OpenFile& f) { return f.pid == holder.pid(); });
    };

    const Examination plain = examine(mount, false);
    EXPECT_FALSE(plain.error) << plain.raw;
    EXPECT_FALSE(holds(plain)) << plain.raw;
    EXPECT_EQ(plain.complete, false) << plain.raw;
    EXPECT_EQ(plain.note, L10n::text("diagnosis.inaccessibleFiles")) << plain.raw;

    const Examination granted = examine(mount, true);
    EXPECT_FALSE(granted.error) << granted.raw;
    auto file = std::find_if(granted.files.begin(), granted.files.end(),
                             [&](const OpenFile& f) { return f.pid == holder.pid() && f.path == path; });
    ASSERT_NE(file, granted.files.end()) << granted.raw;
    EXPECT_EQ(file->command, "hold-probe");
    EXPECT_TRUE(std::any_of(granted.files.begin(), granted.files.end(), [&](const OpenFile& f) {
        return f.pid == bound.pid() && f.path == elsewhere + "/through-bind.txt";
    })) << granted.raw;
    // Complete unless lsof, even as root, found something it could not look at.
    EXPECT_EQ(granted.complete, !granted.note) << granted.raw;
    EXPECT_TRUE(isMounted(mount));
}

TEST_F(RealModelAdministrator, ARefusedAuthorizationIsTheError) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Withheld", "Withheld", 16}},
                                          false);
    });
    const std::string mount = disk->mountPoints()[0];
    ProbeHolder holder("write", mount + "/sealed.txt");
    ASSERT_GT(holder.pid(), 0);
    // pkexec reaches the tests' polkit, which lets the helper run for other
    // paths (it refuses "/" itself): the refusal below is the rule's.
    CommandResult allowed = services->runAsUser("/usr/bin/pkexec", {helper, "/"});
    ASSERT_EQ(allowed.status, ScanHelper::refusedPath) << allowed.text();

    const Examination refused = examine(mount, true);
    EXPECT_EQ(refused.error, L10n::text("authorization.denied")) << refused.raw;
    EXPECT_TRUE(refused.files.empty()) << refused.raw;
    EXPECT_FALSE(refused.complete) << "no diagnosis was stored: " << refused.raw;
}

// pkexec, the way the panel starts the helper, passes no library on: one
// named by LD_PRELOAD in the user's environment, which runs in the user's
// own programs, runs neither in pkexec nor in the helper, which answers as
// it does without it ("/" is no drive's volume).
TEST_F(RealModelAdministrator, PkexecPassesNoPreloadedLibraryToTheHelper) {
    const fs::path library = fs::path(services->program()).parent_path() / "preload-probe.so";
    fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "preload-probe.so", library,
                  fs::copy_options::overwrite_existing);
    const std::string preload = "LD_PRELOAD=" + library.string();
    const std::string ran = "preloaded code ran";

    CommandResult own = services->runAsUser("/usr/bin/env", {preload, "/bin/true"});
    EXPECT_EQ(own.status, 86) << own.text();
    EXPECT_NE(own.error.find(ran), std::string::npos) << own.text();

    CommandResult scanned = services->runAsUser("/usr/bin/env", {preload, "/usr/bin/pkexec", helper, "/"});
    EXPECT_EQ(scanned.status, ScanHelper::refusedPath) << scanned.text();
    EXPECT_EQ(scanned.text().find(ran), std::string::npos) << scanned.text();
}

// The action loads, says in the prompt what is asked, and is the one pkexec
// takes for the helper; a shell as the super user is no longer asked for.
TEST_F(RealModelAdministrator, TheScanHasAPolkitActionOfItsOwn) {
    CommandResult shown = CommandRunner::run(
        "/usr/bin/env", {"DBUS_SYSTEM_BUS_ADDRESS=" + services->busAddress(), "/usr/bin/pkaction", "--action-id",
                         ScanHelper::actionId, "--verbose"},
        30);
    ASSERT_EQ(shown.status, 0) << shown.text();
    for (const std::string& line :
         {std::string(ScanHelper::actionId) + ":",
          std::string("message:           Vantrel needs to look into every program to find what keeps the drive in "
                      "use."),
          std::string("implicit active:   auth_admin"),
          "org.freedesktop.policykit.exec.path -> " + helper}) {
        EXPECT_NE(shown.output.find(line + "\n"), std::string::npos) << line << "\n" << shown.output;
    }
    CommandResult shell = services->runAsUser("/usr/bin/pkexec", {"/bin/sh", "-c", "true"});
    EXPECT_EQ(shell.status, 127) << "no rule allows the generic action: " << shell.text();
}

}  // namespace
}  // namespace vantrel
