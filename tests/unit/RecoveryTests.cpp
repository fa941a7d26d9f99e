// Releasing a blocked drive: closing the preview service, stopping a process.

#include "FakePorts.h"
#include "catalog/DiskCatalog.h"
#include "process/FileProcessPolicy.h"
#include "service/FileProcessStop.h"
#include "process/QuickLookPolicy.h"
#include "service/DiskService.h"
#include "text/L10n.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <set>
#include <stdexcept>

namespace vantrel {
namespace {

using testing::errorOf;
using testing::FakeSystem;
using testing::nul;
using Signals = std::vector<std::pair<std::int32_t, int>>;

// Start time shared by the fake processes. An identity carries a start time, so adding the same
// pid again with another start time (started + 5, + 60, + 9999) models the number reused by a
// different run.
constexpr std::uint64_t started = 1700000000;

// One open-file row as lsofProcess writes it: the descriptor, access, type and path become lsof's
// f, a, t and n fields.
struct Held {
    std::string descriptor, access, type, path;
};

// lsof's field output for one process and the files it holds.
std::string lsofProcess(std::int32_t pid, const std::string& command, const std::vector<Held>& files) {
    // Header line of one process: the p, c and u fields, each passed through nul, then a newline.
    // The user is fixed at 501, the uid the tests pass as the user's own.
    std::string out = nul("p" + std::to_string(pid)) + nul("c" + command) + nul("u501") + "\n";
    // Each held file gets its own line after the header, so pid 600 holding one film gives two
    // lines.
    for (const auto& f : files)
        out += nul("f" + f.descriptor) + nul("a" + f.access) + nul("t" + f.type) + nul("n" + f.path) + "\n";
    return out;
}

// A test that expected a refusal fails loudly here if it got any other alternative, instead of
// reading the wrong variant.
const Blocked& blocked(const EjectionResult& result) {
    if (!std::holds_alternative<Blocked>(result)) throw std::logic_error("the drive was ejected");
    return std::get<Blocked>(result);
}

// ---- The preview service's policy ----

TEST(QuickLookPolicy, OnlyTheUsersOwnServiceThatJustReads) {
    // The set of allowed paths comes from the fake's preview services, and its first path is the
    // service in every case.
    const std::set<std::string> allowed = testing::FakePreviewServices().paths;
    const std::string service = *allowed.begin();
    // Every case starts from a baseline that is permitted, applies one change, and states whether
    // permits still allows it.
    struct Case {
        const char* what;
        std::function<void(std::optional<ProcessIdentity>&, std::optional<EjectionFailure>&, std::vector<OpenFile>&)>
            change;
        bool permitted;
    };
    using I = std::optional<ProcessIdentity>;
    using F = std::optional<EjectionFailure>;
    using Files = std::vector<OpenFile>;
    // Baseline row: pid 600, uid 501, plain "r" access to a regular file on the drive.
    const OpenFile reading(600, "QuickLookUIService", 501u, "7r", "r", "REG", "/Volumes/A/movie.mov");
    const Case cases[] = {
        {"reads a regular file", [](I&, F&, Files&) {}, true},
        {"a folder and another program's writes do not matter",
         [](I&, F&, Files& files) {
             // The service's own DIR entry with blank access, and a write by pid 300, are both
             // expected to leave the answer unchanged.
             files.push_back(OpenFile(600, "QuickLookUIService", 501u, "cwd", " ", "DIR", "/Volumes/A"));
             files.push_back(OpenFile(300, "editor", 501u, "4w", "w", "REG", "/Volumes/A/doc"));
         },
         true},
        {"identity not read", [](I& i, F&, Files&) { i.reset(); }, false},
        {"no refusal", [](I&, F& f, Files&) { f.reset(); }, false},
        {"refusal names no process", [](I&, F& f, Files&) { f->pid.reset(); }, false},
        {"identity of another process", [](I& i, F&, Files&) { i->pid = 601; }, false},
        {"process 1",
         [](I& i, F& f, Files& files) {
             // The identity and the file row both move to pid 1, so the pid is the only thing that
             // differs from the baseline.
             i->pid = files[0].pid = 1;
             f->pid = 1;
         },
         false},
        {"another user's service", [](I& i, F&, Files&) { i->uid = 0; }, false},
        {"not a preview service",
         [](I& i, F& f, Files&) {
             // The identity and the refusal name the same path, so they still agree; what changes
             // is that the path is outside the allowed set.
             i->executable = "/usr/bin/quicklook";
             f->executable = "/usr/bin/quicklook";
         },
         false},
        {"shortened path in the refusal",
         [](I&, F& f, Files&) { f->executable = f->executable->substr(0, f->executable->size() - 8); }, false},
        {"refusal without a path", [](I&, F& f, Files&) { f->executable.reset(); }, false},
        {"writes a file",
         [](I&, F&, Files& files) {
             // A write-mode descriptor on a regular file, held by the service itself.
             files.push_back(OpenFile(600, "QuickLookUIService", 501u, "8w", "w", "REG", "/Volumes/A/out"));
         },
         false},
        {"reads and writes a device",
         [](I&, F&, Files& files) {
             // Read-write ("u") access on a character device, held by the service itself.
             files.push_back(OpenFile(600, "QuickLookUIService", 501u, "9u", "u", "CHR", "/Volumes/A/dev"));
         },
         false},
        {"a regular file with another access",
         [](I&, F&, Files& files) {
             // A regular file whose access field is blank, not the plain read the baseline has.
             files.push_back(OpenFile(600, "QuickLookUIService", 501u, "txt", " ", "REG", "/Volumes/A/lib"));
         },
         false},
        {"no regular file read", [](I&, F&, Files& files) { files[0].type = "DIR"; }, false},
        {"the files are another process's", [](I&, F&, Files& files) { files[0].pid = 300; }, false},
    };
    // Each case rebuilds the three inputs from scratch, so one case's change cannot leak into the
    // next.
    for (const auto& c : cases) {
        I identity = ProcessIdentity{600, 501, service, started, 0};
        // The refusal text follows the ejection tool's wording, naming the same pid and path as
        // the identity.
        F failure = EjectionFailure{600, service, "dissented by PID 600 (" + service + ")"};
        Files files{reading};
        c.change(identity, failure, files);
        // The user is 501, matching the baseline identity's uid.
        EXPECT_EQ(QuickLookPolicy::permits(identity, failure, files, 501, allowed), c.permitted) << c.what;
    }
}

// ---- Closing the preview service and ejecting again ----

// A drive whose ejection the preview service refused, and the diagnosis the
// user acts on.
struct PreviewScene {
    // The macOS preview service, or a Linux thumbnailer's path given here.
    explicit PreviewScene(std::string servicePath = *testing::FakePreviewServices().paths.begin())
        : service(std::move(servicePath)) {
        // The path given to the constructor joins the allowed set, so a Linux thumbnailer path
        // counts as a preview service here too.
        system.previewServices.paths.insert(service);
        system.setExternalDisks({"disk4"});
        system.mount("/Volumes/A", "disk4s1", "disk4", "A", 10);
        // One external disk with a single volume, so the catalog's first drive is the one the
        // tests eject.
        drive = DiskCatalog::list(system.ports).at(0);
        startService(600);
        // An unrelated editor (pid 300) exists for the tests that later hand the blocking over to
        // it.
        system.processes.add(300, 501, "/usr/bin/editor", started);
        // The first ejection is refused by the service, and its diagnosis becomes what the user
        // saw. Clearing ejectCalls afterwards means later counts hold only relaunch's own
        // attempts.
        previous = blocked(DiskService::eject(system.ports, drive)).diagnosis;
        system.diskTools.ejectCalls.clear();
    }
    PreviewScene(const PreviewScene&) = delete;

    // The preview service runs as `pid`, refuses the ejection and reads a film.
    void startService(std::int32_t pid, const std::string& access = "r") {
        // The start time is started + pid, so pid 601 is a different run from 600.
        system.processes.add(pid, 501, service, started + pid);
        refuseBy(pid, service);
        // The lsof command field is the executable's last path component cut to at most 15
        // characters.
        system.openFiles.results["/Volumes/A"] =
            CommandResult{0, lsofProcess(pid, lastPathComponent(service).substr(0, 15),
                                         {{"7r", access, "REG", "/Volumes/A/movie.mov"}}),
                          "", false};
    }
    // The ejection tool exits 1 with a dissent message naming the pid and the path.
    void refuseBy(std::int32_t pid, const std::string& path) {
        system.diskTools.ejectResult =
            CommandResult{1, "", "dissented by PID " + std::to_string(pid) + " (" + path + ")\n", false};
    }
    // Ejection attempt `n` (from 1) finds the drive free, or runs `change`.
    void onAttempt(int n, std::function<void()> change = {}) {
        // The lambda counts ejection calls in its own mutable copy, and only the n-th call acts.
        // Without `change`, it clears the volumes and resets ejectResult, so that attempt
        // succeeds. With `change`, it runs that instead, for example swapping in a new blocker.
        system.diskTools.onEject = [this, n, change, calls = 0]() mutable {
            if (++calls != n) return;
            if (change) return change();
            system.volumes.paths.clear();
            system.diskTools.ejectResult = CommandResult{};
        };
    }
    // The service ends once it got `signals` signals and `pauses` pauses went by.
    void endsAfter(size_t signals, size_t pauses) {
        // Checked before each process read. Once both counts reach their thresholds, pid 600 is
        // gone. For example, endsAfter(1, 4) leaves the process running until SIGTERM has been
        // sent and four pauses have been recorded.
        system.processes.beforeRead = [this, signals, pauses](int) {
            if (system.processes.sent.size() >= signals && system.processes.pauses.size() >= pauses)
                system.processes.processes.erase(600);
        };
    }
    // `previous` is the diagnosis the user acted on; `force` asks for the forced close instead of
    // the normal one.
    EjectionResult relaunch(bool force) { return DiskService::relaunchQuickLook(system.ports, drive, previous, force); }

    const std::string service;
    FakeSystem system;
    Drive drive;
    Diagnosis previous;
};

// The preview services of the platforms: the macOS one, XFCE's thumbnailer
// daemon, a GNOME thumbnailer.
const std::string macPreview = *testing::FakePreviewServices().paths.begin();
// Linux thumbnailer paths; PreviewScene adds them to the allowed set when passed in.
const std::string tumbler = "/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd";
const std::string gnomeThumbnailer = "/usr/bin/gdk-pixbuf-thumbnailer";

TEST(QuickLookRecovery, DriveAlreadyFree) {
    PreviewScene s;
    // relaunch's own first ejection already succeeds, so the result is Ejected and no signal goes
    // out.
    s.onAttempt(1);
    EXPECT_TRUE(std::holds_alternative<Ejected>(s.relaunch(false)));
    EXPECT_TRUE(s.system.processes.sent.empty());
}

TEST(QuickLookRecovery, ForceOnlyAfterTheNormalCloseWasIgnored) {
    PreviewScene s;
    // Precondition: the policy permits this service, so the error below comes from forcing too
    // early, not from the policy.
    ASSERT_TRUE(QuickLookPolicy::permits(s.previous.identity, s.previous.failure, s.previous.files, 501,
                                         s.system.previewServices.paths));
    // The saved diagnosis does not ask for a forced close, so force is refused with this message
    // before any signal.
    EXPECT_EQ(errorOf([&] { s.relaunch(true); }), L10n::text("quickLook.tryClosingFirst"));
    EXPECT_TRUE(s.system.processes.sent.empty());
    EXPECT_EQ(s.system.diskTools.ejectCalls.size(), 1u) << "the first attempt has run";
}

// The service lets go once signalled, after so many pauses: the wait ends
// with it and the retry ejects.
TEST(QuickLookRecovery, ServiceEndsOnTheNormalClose) {
    // Each row pairs a service path with the number of 0.1-second pauses that go by before it
    // ends.
    const std::pair<std::string, size_t> rows[] = {{macPreview, 0}, {macPreview, 4}, {tumbler, 0}, {gnomeThumbnailer, 4}};
    for (const auto& [service, pauses] : rows) {
        PreviewScene s(service);
        s.endsAfter(1, pauses);
        s.onAttempt(2);
        EXPECT_TRUE(std::holds_alternative<Ejected>(s.relaunch(false))) << service << " " << pauses;
        // A single SIGTERM suffices; the wait records one 0.1 s pause per loop until the process
        // is gone.
        EXPECT_EQ(s.system.processes.sent, (Signals{{600, SIGTERM}}));
        EXPECT_EQ(s.system.processes.pauses, std::vector<double>(pauses, 0.1));
        // Two ejections: the refused one at the start of relaunch, then the retry after the
        // service ended.
        EXPECT_EQ(s.system.diskTools.ejectCalls, (std::vector<std::string>{"disk4", "disk4"}));
    }
}

TEST(QuickLookRecovery, AnotherRunAtTheNumberEndsTheWait) {
    PreviewScene s;
    // At the second pause, pid 600 reappears with another start time. The watched run counts as
    // ended, so the wait stops after two pauses instead of running to ten.
    s.system.processes.onPause = [&](int pause) {
        if (pause == 2) s.system.processes.add(600, 501, s.service, started + 9999);
    };
    s.relaunch(false);
    EXPECT_EQ(s.system.processes.pauses.size(), 2u);
}

// Ignored SIGTERM: after about a second the user is offered the forced
// close, which then works.
TEST(QuickLookRecovery, IgnoredCloseThenForcedClose) {
    PreviewScene s;
    const Blocked first = blocked(s.relaunch(false));
    // The SIGTERM was ignored for all ten pauses of 0.1 s, so the diagnosis offers the forced
    // close for the same identity.
    EXPECT_EQ(first.diagnosis.note, L10n::text("quickLook.normalCloseUnresponsive"));
    EXPECT_TRUE(first.diagnosis.needsForceClose);
    EXPECT_EQ(first.diagnosis.identity, s.previous.identity);
    EXPECT_EQ(s.system.processes.sent, (Signals{{600, SIGTERM}}));
    EXPECT_EQ(s.system.processes.pauses.size(), 10u);

    // The new diagnosis becomes what the user saw. endsAfter(2, 0) keeps the process alive until a
    // second signal arrives.
    s.previous = first.diagnosis;
    s.endsAfter(2, 0);
    s.onAttempt(2);
    EXPECT_TRUE(std::holds_alternative<Ejected>(s.relaunch(true)));
    // `sent` accumulates across both relaunches: SIGTERM from the first, SIGKILL from the forced
    // one.
    EXPECT_EQ(s.system.processes.sent, (Signals{{600, SIGTERM}, {600, SIGKILL}}));
}

TEST(QuickLookRecovery, SameServiceStillBlocksAfterTheForcedClose) {
    PreviewScene s;
    // Marked as if the normal close had been ignored, so force goes straight to SIGKILL with no
    // SIGTERM first.
    s.previous.needsForceClose = true;
    const Blocked after = blocked(s.relaunch(true));
    EXPECT_EQ(s.system.processes.sent, (Signals{{600, SIGKILL}}));
    // The service outlived the kill: the fresh diagnosis has no note and no forced-close offer,
    // and names the same identity.
    EXPECT_FALSE(after.diagnosis.note);
    EXPECT_FALSE(after.diagnosis.needsForceClose);
    EXPECT_EQ(after.diagnosis.identity, s.previous.identity);
}

TEST(QuickLookRecovery, RestartedServiceStillHoldsTheDrive) {
    for (const std::string& service : {macPreview, tumbler, gnomeThumbnailer}) {
        PreviewScene s(service);
        // On the retry, pid 600 is gone and a new instance, 601, refuses again. The diagnosis then
        // names 601 and says the drive is still in use.
        s.onAttempt(2, [&] {
            s.system.processes.processes.erase(600);
            s.startService(601);
        });
        const Blocked after = blocked(s.relaunch(false));
        EXPECT_EQ(after.diagnosis.note, L10n::text("quickLook.stillInUse")) << service;
        EXPECT_FALSE(after.diagnosis.needsForceClose) << service;
        EXPECT_EQ(after.diagnosis.identity->pid, 601) << service;
        EXPECT_EQ(s.system.processes.sent, (Signals{{600, SIGTERM}})) << service;
    }
}

// The drive changes while the service closes (a second volume is mounted):
// the retry's validation refuses it, after the one signal.
TEST(QuickLookRecovery, DriveChangedBetweenTheAttempts) {
    for (const std::string& service : {macPreview, tumbler}) {
        PreviewScene s(service);
        // After the first pause a second volume appears on disk4. The drive no longer matches the
        // catalogued one, so relaunch throws before retrying.
        s.system.processes.onPause = [&](int pause) {
            if (pause == 1) s.system.mount("/Volumes/B", "disk4s2", "disk4", "B", 11);
        };
        EXPECT_EQ(errorOf([&] { s.relaunch(false); }), L10n::text("drive.removedOrChanged")) << service;
        EXPECT_EQ(s.system.processes.sent, (Signals{{600, SIGTERM}})) << service;
        EXPECT_EQ(s.system.diskTools.ejectCalls.size(), 1u) << service << ": no second attempt on another drive";
    }
}

TEST(QuickLookRecovery, AnotherProgramHoldsTheDriveAfterTheClose) {
    PreviewScene s;
    // On the retry the editor refuses. lsof exits 2 with the editor's row, and the resulting note
    // comes from that scan.
    s.onAttempt(2, [&] {
        s.system.processes.processes.erase(600);
        s.refuseBy(300, "/usr/bin/editor");
        s.system.openFiles.results["/Volumes/A"] =
            CommandResult{2, lsofProcess(300, "editor", {{"4u", "u", "REG", "/Volumes/A/doc"}}), "", false};
    });
    const Blocked after = blocked(s.relaunch(false));
    EXPECT_EQ(after.diagnosis.blockerName(), "editor");
    EXPECT_EQ(after.diagnosis.note, L10n::text("diagnosis.inaccessibleFiles")) << "its own scan's note, no other";
    EXPECT_FALSE(after.diagnosis.needsForceClose);
}

// What the user saw is no longer so: the fresh diagnosis comes back, and
// nothing is signalled.
TEST(QuickLookRecovery, BlockerChangedMeanwhile) {
    // Each change makes the live state differ from the saved diagnosis. relaunch(true) must then
    // report the fresh diagnosis as updated, send nothing, and stop after its first ejection.
    const std::pair<const char*, std::function<void(PreviewScene&)>> changes[] = {
        {"the service writes now", [](PreviewScene& s) { s.startService(600, "w"); }},
        {"a new instance of the service",
         [](PreviewScene& s) {
             s.system.processes.processes.erase(600);
             s.startService(601);
         }},
        {"the same number, another run",
         [](PreviewScene& s) { s.system.processes.add(600, 501, s.service, started + 5); }},
        {"another program", [](PreviewScene& s) { s.refuseBy(300, "/usr/bin/editor"); }},
        {"the service's path told shorter",
         [](PreviewScene& s) { s.refuseBy(600, "/System/Library/Frameworks/QuickLookUI.framework"); }},
    };
    for (const auto& [what, change] : changes) {
        for (const std::string& service : {macPreview, tumbler}) {
        PreviewScene s(service);
        // A forced close is offered, so only the change itself can be what stops the signal.
        s.previous.needsForceClose = true;
        change(s);
        const Blocked after = blocked(s.relaunch(true));
        EXPECT_EQ(after.diagnosis.note, L10n::text("diagnosis.updated")) << what;
        EXPECT_FALSE(after.diagnosis.needsForceClose) << what;
        EXPECT_TRUE(s.system.processes.sent.empty()) << what;
        EXPECT_EQ(s.system.diskTools.ejectCalls.size(), 1u) << what;
        }
    }
}

TEST(QuickLookRecovery, RefusedSignalEndsEverything) {
    PreviewScene s;
    // The kill fails with EPERM. relaunch ends with closeDenied, with no pause and no second
    // ejection.
    s.system.processes.killResult = EPERM;
    EXPECT_EQ(errorOf([&] { s.relaunch(false); }), L10n::text("quickLook.closeDenied"));
    EXPECT_EQ(s.system.diskTools.ejectCalls.size(), 1u);
    EXPECT_TRUE(s.system.processes.pauses.empty());
}

// ---- Stopping the process that holds a file ----

// An editor holds a document on the drive; `file` is that row of a diagnosis.
struct StopScene {
    StopScene() {
        system.setExternalDisks({"disk4"});
        system.mount("/Volumes/A", "disk4s1", "disk4", "A", 10);
        drive = DiskCatalog::list(system.ports).at(0);
        system.processes.add(300, 501, "/usr/bin/editor", started);
        // Editor pid 300 holds doc.txt read-only; `file` is that row of a fresh diagnosis.
        holds({{"4r", "r", "REG", "/Volumes/A/doc.txt"}});
        file = DiskService::diagnose(system.ports, drive, std::nullopt, false).files.at(0);
        // Cleared so that `scanned` later shows only the scans stop itself makes.
        system.openFiles.scanned.clear();
    }
    StopScene(const StopScene&) = delete;

    // Replaces the lsof answer for the volume with pid 300 holding `files`.
    void holds(const std::vector<Held>& files) {
        system.openFiles.results["/Volumes/A"] = CommandResult{0, lsofProcess(300, "editor", files), "", false};
    }
    // `force` picks SIGKILL over SIGTERM (see ForceKillsOtherwiseAsksToEnd).
    void stop(bool force = false) { FileProcessPolicy::stop(system.ports, file, drive, force); }

    FakeSystem system;
    Drive drive;
    OpenFile file;
};

TEST(StopProcess, RefusedByThePolicyWithoutAScan) {
    // Four refusals: the program itself (self is 300), another user (user 502), the window
    // server's path, and a missing identity. Each must be refused before any lsof scan.
    const std::pair<const char*, std::function<void(StopScene&)>> refusals[] = {
        {"this program", [](StopScene& s) { s.system.processes.self = 300; }},
        {"another user's", [](StopScene& s) { s.system.processes.user = 502; }},
        {"the window server",
         [](StopScene& s) {
             s.file.processIdentity->executable = "/System/Library/PrivateFrameworks/SkyLight.framework/WindowServer";
         }},
        {"identity not read", [](StopScene& s) { s.file.processIdentity.reset(); }},
    };
    for (const auto& [what, refuse] : refusals) {
        StopScene s;
        refuse(s);
        EXPECT_EQ(errorOf([&] { s.stop(); }), L10n::text("process.stopUnavailable")) << what;
        EXPECT_TRUE(s.system.openFiles.scanned.empty()) << what;
        EXPECT_TRUE(s.system.processes.sent.empty()) << what;
    }
}

TEST(StopProcess, NumberNoLongerTheDiagnosedRun) {
    // Either pid 300 now has another start time, or it is gone. Both are caught before any scan.
    const std::pair<const char*, std::function<void(StopScene&)>> changes[] = {
        {"reused", [](StopScene& s) { s.system.processes.add(300, 501, "/usr/bin/editor", started + 60); }},
        {"ended", [](StopScene& s) { s.system.processes.processes.erase(300); }},
    };
    for (const auto& [what, change] : changes) {
        StopScene s;
        change(s);
        EXPECT_EQ(errorOf([&] { s.stop(); }), L10n::text("process.stopUnavailable")) << what;
        EXPECT_TRUE(s.system.openFiles.scanned.empty()) << what;
        EXPECT_TRUE(s.system.processes.sent.empty()) << what;
    }
}

TEST(StopProcess, FileNoLongerHeld) {
    StopScene s;
    // The editor now holds a different file. stop rescans the volume once and refuses without
    // signalling.
    s.holds({{"4r", "r", "REG", "/Volumes/A/other.txt"}});
    EXPECT_EQ(errorOf([&] { s.stop(); }), L10n::text("process.fileNoLongerInUse"));
    EXPECT_EQ(s.system.openFiles.scanned, std::vector<std::string>{"/Volumes/A"});
    EXPECT_TRUE(s.system.processes.sent.empty());
}

TEST(StopProcess, SameFileUnderAnotherDescriptor) {
    StopScene s;
    // The same path under descriptor 9w with write access still counts as the diagnosed file, so
    // the descriptor and access need not match the row.
    s.holds({{"cwd", " ", "DIR", "/Volumes/A"}, {"9w", "w", "REG", "/Volumes/A/doc.txt"}});
    s.stop();
    EXPECT_EQ(s.system.processes.sent, (Signals{{300, SIGTERM}}));
}

TEST(StopProcess, ForceKillsOtherwiseAsksToEnd) {
    // Unforced stop sends SIGTERM, forced stop sends SIGKILL, both to pid 300.
    for (const auto& [force, expected] : {std::pair{false, SIGTERM}, std::pair{true, SIGKILL}}) {
        StopScene s;
        s.stop(force);
        EXPECT_EQ(s.system.processes.sent, (Signals{{300, expected}})) << force;
    }
}

TEST(StopProcess, DriveGoneMeanwhile) {
    StopScene s;
    // With no volumes mounted, the drive check fails before any signal.
    s.system.volumes.paths.clear();
    EXPECT_EQ(errorOf([&] { s.stop(); }), L10n::text("drive.removedOrChanged"));
    EXPECT_TRUE(s.system.processes.sent.empty());
}

}  // namespace
}  // namespace vantrel
