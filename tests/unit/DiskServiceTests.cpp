/*
 * Checks how DiskService diagnoses and ejects a drive, using the FakeSystem fakes. It also checks
 * how OpenFileScan quotes its administrator line and how the lenient Base64 decoder behaves. The
 * fixture lists one external disk, disk4, with volumes /Volumes/A and /Volumes/B, keeps the first
 * listed Drive as a snapshot, and registers process 300 as /usr/bin/editor. Each test puts canned
 * command results into the fakes, keyed by mount path or disk. It then calls diagnose, diagnoseAll
 * or eject, and checks both the returned Diagnosis or EjectionResult and which fake commands ran,
 * in what order.
 */
#include "FakePorts.h"
#include "catalog/DiskCatalog.h"
#include "service/DiskService.h"
#include "service/OpenFileScan.h"
#include "text/L10n.h"
#include "text/VantrelError.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantrel {
namespace {

using testing::FakeSystem;
using testing::nul;

// Builds one process block of lsof field output: a line of p<pid>, c<command> and u501, then one
// line per path with f<n>, access r, type REG and n<path>, each field passed through nul. For
// example, lsofOutput(300, "editor", {"/Volumes/A/a"}) gives the p300/ceditor line and one file
// line f3, ar, tREG, n/Volumes/A/a.
std::string lsofOutput(int pid, const std::string& command, const std::vector<std::string>& paths) {
    std::string out = nul("p" + std::to_string(pid)) + nul("c" + command) + nul("u501") + "\n";
    // Descriptors count up from 3, one per path, so two paths get f3 and f4 and stay separate
    // entries.
    int fd = 3;
    for (const auto& p : paths) out += nul("f" + std::to_string(fd++)) + nul("ar") + nul("tREG") + nul("n" + p) + "\n";
    return out;
}

using testing::errorOf;

class DiskServiceTest : public ::testing::Test {
protected:
    // Device numbers 10 and 11 tie each mount path to its slice; at(0) throws if the catalog lists
    // no drive, so a broken setup stops the test at once.
    void SetUp() override {
        system.setExternalDisks({"disk4"});
        system.mount("/Volumes/A", "disk4s1", "disk4", "A", 10);
        system.mount("/Volumes/B", "disk4s2", "disk4", "B", 11);
        drive = DiskCatalog::list(system.ports).at(0);
        // Only pid 300 is registered, so ProcessIdentity::read succeeds for it and finds nothing
        // for pids 400 and 555 below.
        system.processes.add(300, 501, "/usr/bin/editor", 1700000000);
    }
    FakeSystem system;
    // Snapshot taken once in SetUp; later changes to the fakes are judged against it, which is how
    // the changed-drive cases arise.
    Drive drive;
};

TEST_F(DiskServiceTest, TimedOutFirstScanKeepsWhatItFound) {
    // Volume A's scan timed out with status 15 yet returned a file; that output is kept, not
    // dropped.
    system.openFiles.results["/Volumes/A"] = CommandResult{15, lsofOutput(300, "editor", {"/Volumes/A/a"}), "", true};
    system.openFiles.results["/Volumes/B"] = CommandResult{0, lsofOutput(400, "viewer", {"/Volumes/B/b"}), "", false};
    Diagnosis d = DiskService::diagnose(system.ports, drive, std::nullopt, false);
    // Files keep scan order: A's holder first, then B's.
    ASSERT_EQ(d.files.size(), 2u);
    EXPECT_EQ(d.files[0].pid, 300);
    EXPECT_EQ(d.files[0].processIdentity, ProcessIdentity::read(system.processes, 300));
    EXPECT_EQ(d.files[1].pid, 400);
    EXPECT_FALSE(d.files[1].processIdentity) << "a process that cannot be read keeps its files";
    EXPECT_EQ(d.note, L10n::text("diagnosis.timedOut"));
    EXPECT_FALSE(d.complete);
    EXPECT_FALSE(d.failure);
    EXPECT_FALSE(d.identity);
    // The timeout on A does not stop the scan of B; both mount paths are asked, in the drive's
    // volume order.
    EXPECT_EQ(system.openFiles.scanned, (std::vector<std::string>{"/Volumes/A", "/Volumes/B"}));
}

TEST_F(DiskServiceTest, RemarksOfEveryVolumeAndMergedDuplicates) {
    const std::string both = lsofOutput(300, "editor", {"/Volumes/A/a"});
    // Statuses 2 and 3 both limit the search; the identical file reported by both volumes merges
    // into one entry.
    system.openFiles.results["/Volumes/A"] = CommandResult{2, both, "", false};
    system.openFiles.results["/Volumes/B"] = CommandResult{3, both, "", false};
    Diagnosis d = DiskService::diagnose(system.ports, drive, std::nullopt, false);
    EXPECT_EQ(d.files.size(), 1u);
    // What limited the search is said once for the drive, whichever of its
    // volumes it concerned.
    EXPECT_EQ(d.note, L10n::text("diagnosis.inaccessibleFiles"));
}

TEST_F(DiskServiceTest, FailureNamingAVanishedProcess) {
    system.openFiles.results["/Volumes/A"] = CommandResult{0, lsofOutput(555, "gone", {"/Volumes/A/a"}), "", false};
    // Pid 555 has no registered process, so identity stays empty while the failure is carried
    // through unchanged.
    EjectionFailure failure{555, std::string("/usr/bin/gone"), "dissented by PID 555 (/usr/bin/gone)"};
    Diagnosis d = DiskService::diagnose(system.ports, drive, failure, false);
    EXPECT_EQ(d.failure, failure);
    EXPECT_FALSE(d.identity);
    // The file held by the refusing pid still counts as confirmed although its process cannot be
    // read.
    EXPECT_EQ(d.confirmedFiles().size(), 1u);
    // Naming the registered pid 300 instead makes diagnose read its identity.
    failure.pid = 300;
    EXPECT_EQ(DiskService::diagnose(system.ports, drive, failure, false).identity,
              ProcessIdentity::read(system.processes, 300));
}

TEST_F(DiskServiceTest, AdministratorScan) {
    const std::string encoded = "cDEwMABjeABuL1ZvbHVtZXMvQS96AA==";  // p100 cx n/Volumes/A/z, no file set
    // Status 0 and no timeout, so only the decoded output decides completeness.
    system.administrator.result = CommandResult{0, "", "", false};
    // The same encoded answer comes back for every administrator script.
    system.administrator.result.output = encoded + "\n";
    Diagnosis d = DiskService::diagnose(system.ports, drive, std::nullopt, true);
    EXPECT_TRUE(d.complete);
    EXPECT_FALSE(d.note);
    // One script per volume, two here: each runs lsof with NUL-separated fields on a single
    // single-quoted mount path, merges standard error into the output and pipes it through base64,
    // which diagnose decodes before parsing.
    ASSERT_EQ(system.administrator.scripts.size(), 2u);
    EXPECT_EQ(system.administrator.scripts[0],
              "'/usr/sbin/lsof' -n -P -F0pcufatns +f -- '/Volumes/A' 2>&1 | '/usr/bin/base64'");

    // An answer holding only an lsof warning and no process makes the scan incomplete.
    system.administrator.result.output = "bHNvZjogV0FSTklORzogY2FuJ3Qgc3RhdCgpCg==";  // "lsof: WARNING: can't stat()\n"
    d = DiskService::diagnose(system.ports, drive, std::nullopt, true);
    EXPECT_FALSE(d.complete);
    const std::string limited = L10n::text("diagnosis.limitedWithAuthorization");
    // Both volume scripts get that answer, so the note holds the remark once per volume, joined by
    // a space.
    EXPECT_EQ(d.note, limited + " " + limited);

    // Three characters are not a whole base64 group (the Base64 test rejects "abc"), so decoding
    // fails and diagnose throws rather than returning a diagnosis.
    system.administrator.result.output = "abc";
    EXPECT_EQ(errorOf([&] { DiskService::diagnose(system.ports, drive, std::nullopt, true); }),
              L10n::text("diagnosis.unreadable"));
}

TEST_F(DiskServiceTest, MountPathsAreQuotedInTheAdministratorLine) {
    // The quote is written as '\'' (close, escaped quote, reopen), and $(here) stays inside single
    // quotes, where the shell does not expand it.
    system.mount("/Volumes/it's $(here)", "disk5s1", "disk5", "Q", 12);
    EXPECT_EQ(OpenFileScan::administratorScript(system.ports, "/Volumes/it's $(here)"),
              "'/usr/sbin/lsof' -n -P -F0pcufatns +f -- '/Volumes/it'\\''s $(here)' 2>&1 | '/usr/bin/base64'");
}

TEST(Base64, DecodesIgnoringOtherCharacters) {
    // Line breaks between groups are skipped, so the two groups decode as one text.
    EXPECT_EQ(Base64::decodeIgnoringUnknown("aGVs\nbG8=\n"), "hello");
    EXPECT_EQ(Base64::decodeIgnoringUnknown(""), "");
    // The result is one NUL byte, so it is compared with a one-character std::string; a C string
    // literal would end before it.
    EXPECT_EQ(Base64::decodeIgnoringUnknown("AA=="), std::string(1, '\0'));
    // Each of these has a short group or padding where data must stand, and yields an empty
    // optional rather than partial bytes.
    for (const char* bad : {"abc", "A===", "AA=A", "=AAA"}) EXPECT_FALSE(Base64::decodeIgnoringUnknown(bad)) << bad;
}

TEST_F(DiskServiceTest, EjectedWhenTheDiskLeavesTheList) {
    // The hook runs inside the eject call and unmounts everything, so the check afterwards finds
    // the disk gone and reports Ejected.
    system.diskTools.onEject = [&] { system.volumes.paths.clear(); };
    EXPECT_TRUE(std::holds_alternative<Ejected>(DiskService::eject(system.ports, drive)));
    // Ejection targets the whole disk, not each slice.
    EXPECT_EQ(system.diskTools.ejectCalls, std::vector<std::string>{"disk4"});
}

TEST_F(DiskServiceTest, ClaimedSuccessWithTheDiskStillListed) {
    // Nothing changes the mounted paths, so both volumes are still listed after the call; eject
    // throws partitionStillMounted instead of returning Ejected.
    EXPECT_EQ(errorOf([&] { DiskService::eject(system.ports, drive); }), L10n::text("ejection.partitionStillMounted"));
}

TEST_F(DiskServiceTest, TimedOutEjectionIsUnconfirmed) {
    // A timeout leaves the outcome unknown: eject throws unconfirmed and runs no diagnosis.
    system.diskTools.ejectResult.timedOut = true;
    system.diskTools.ejectResult.status = 15;
    EXPECT_EQ(errorOf([&] { DiskService::eject(system.ports, drive); }), L10n::text("ejection.unconfirmed"));
    EXPECT_TRUE(system.openFiles.scanned.empty()) << "no diagnosis after an unknown outcome";
}

TEST_F(DiskServiceTest, RefusalIsDiagnosedOnWhatIsLeft) {
    // Both streams are filled; rawMessage below is their concatenation, output first.
    system.diskTools.ejectResult = CommandResult{1, "Unmount failed\n", "dissented by PID 300 (/usr/bin/editor)\n", false};
    // After the refusal only B remains mounted, so the Blocked drive and its diagnosis cover B
    // alone.
    system.diskTools.onEject = [&] { system.volumes.paths = {"/Volumes/B"}; };
    system.openFiles.results["/Volumes/B"] = CommandResult{0, lsofOutput(300, "editor", {"/Volumes/B/b"}), "", false};
    EjectionResult result = DiskService::eject(system.ports, drive);
    ASSERT_TRUE(std::holds_alternative<Blocked>(result));
    const Blocked& blocked = std::get<Blocked>(result);
    EXPECT_EQ(blocked.drive.volumes.size(), 1u);
    EXPECT_EQ(blocked.drive.volumes[0].path, "/Volumes/B");
    EXPECT_EQ(blocked.diagnosis.failure->pid, 300);
    EXPECT_EQ(blocked.diagnosis.failure->rawMessage, "Unmount failed\ndissented by PID 300 (/usr/bin/editor)\n");
    EXPECT_EQ(blocked.diagnosis.identity, ProcessIdentity::read(system.processes, 300));
    EXPECT_EQ(blocked.diagnosis.blockerName(), "editor");
    // Only the volume still mounted is scanned.
    EXPECT_EQ(system.openFiles.scanned, std::vector<std::string>{"/Volumes/B"});
}

// Where the platform searches the whole drive as its ejection does, that
// search answers: its files are the drive's whatever their names, and what
// else uses the drive, or what the search cannot see, is said in the note.
TEST_F(DiskServiceTest, TheWholeDriveSearchAnswersForEveryVolume) {
    // A whole-drive result set on the fake makes diagnose use it in place of per-volume scans.
    DriveHolders scan;
    scan.result = CommandResult{
        0, lsofOutput(300, "editor", {"/tmp/bound/a", "/Volumes/B/b", "/proc/300/fd/3 (readlink: File name too long)"}),
        "", false};
    // A swap file on volume A is a use of the drive that no open file shows; it becomes the usedBy
    // remark.
    scan.uses = {DriveUse{"drive.use.swapFile", {"/Volumes/A/swap"}}};
    scan.otherProcessesUnseen = true;
    system.openFiles.driveScan = scan;

    const Diagnosis d = DiskService::diagnose(system.ports, drive, std::nullopt, false);
    // Every file the search returns is kept, even a /tmp path and an unresolved /proc link outside
    // both mount paths; sorting makes the check ignore their order.
    std::vector<std::string> paths;
    for (const auto& f : d.files) paths.push_back(f.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/Volumes/B/b", "/proc/300/fd/3 (readlink: File name too long)",
                                               "/tmp/bound/a"}));
    // The unseen-processes remark comes before the use remark, joined by a space.
    EXPECT_EQ(d.note, L10n::text("diagnosis.otherProcessesUnseen") + " " +
                          L10n::text("diagnosis.usedBy", {L10n::text("drive.use.swapFile", {"/Volumes/A/swap"})}));
    // The search is asked once, keyed by the whole disk.
    EXPECT_EQ(system.openFiles.drivesScanned, std::vector<std::string>{"disk4"});
    EXPECT_TRUE(system.openFiles.scanned.empty()) << "no volume is scanned on its own";
    EXPECT_FALSE(d.administrator);

    // The monitoring pass asks the same search, once for every drive, and
    // finds the same holders and notes.
    system.openFiles.drivesScanned.clear();
    system.openFiles.searches = 0;
    // Two entries for the same drive still leave the search counter at 1, and both entries get the
    // same files and note.
    const auto all = DiskService::diagnoseAll(system.ports, {drive, drive});
    EXPECT_EQ(system.openFiles.searches, 1);
    ASSERT_EQ(all.size(), 2u);
    for (const auto& found : all) {
        ASSERT_TRUE(found);
        EXPECT_EQ(found->files, d.files);
        EXPECT_EQ(found->note, d.note);
    }
}

// The administrator's helper answers for the whole drive from one of its
// volumes; how its search ended decides whether the list is complete.
TEST_F(DiskServiceTest, TheAdministratorsHelperAnswersForTheWholeDrive) {
    DriveHolders holders;
    // The helper's answer carries one file outside the volumes, and a loop device backed by an
    // image on B.
    holders.result = CommandResult{0, lsofOutput(1, "init", {"/srv/bound/held"}), "", false};
    holders.uses = {DriveUse{"drive.use.loopDevice", {"/dev/loop9", "/Volumes/B/disk.img"}}};
    const std::string usedBy =
        L10n::text("diagnosis.usedBy", {L10n::text("drive.use.loopDevice", {"/dev/loop9", "/Volumes/B/disk.img"})});
    // No case is complete: a noted use of the drive keeps the list partial, and status 2 or a
    // timeout each adds its remark before usedBy.
    const struct {
        const char* what;
        int status;
        bool timedOut;
        bool complete;
        std::string note;
    } cases[] = {
        {"looked into everything", 0, false, false, usedBy},
        {"some process out of reach", 2, false, false, L10n::text("diagnosis.limitedWithAuthorization") + " " + usedBy},
        {"out of time", 0, true, false, L10n::text("diagnosis.timedOut") + " " + usedBy},
    };
    for (const auto& c : cases) {
        holders.result.status = c.status;
        holders.result.timedOut = c.timedOut;
        // Cleared each round, so the count below belongs to this round alone.
        system.administrator.scripts.clear();
        // encodeHelperAnswer and the decoding inside diagnose must agree on the answer's form for
        // the round trip to work.
        system.administrator.result = CommandResult{0, OpenFileScan::encodeHelperAnswer(holders), "", false};
        const Diagnosis d = DiskService::diagnose(system.ports, drive, std::nullopt, true);
        // One script answers for both volumes, unlike the per-volume scripts of the plain
        // administrator scan.
        EXPECT_EQ(system.administrator.scripts.size(), 1u) << c.what << ": one answer for both volumes";
        ASSERT_EQ(d.files.size(), 1u) << c.what;
        EXPECT_EQ(d.files[0].path, "/srv/bound/held") << c.what;
        EXPECT_EQ(d.complete, c.complete) << c.what;
        EXPECT_EQ(d.note, c.note) << c.what;
        EXPECT_TRUE(d.administrator) << c.what;
    }
    // Without anything else on the drive, a search that saw everything is complete.
    holders.uses.clear();
    holders.result.status = 0;
    holders.result.timedOut = false;
    system.administrator.result = CommandResult{0, OpenFileScan::encodeHelperAnswer(holders), "", false};
    EXPECT_TRUE(DiskService::diagnose(system.ports, drive, std::nullopt, true).complete);
    // Dropping the last three characters leaves an answer diagnose cannot read, so it throws
    // unreadable rather than keeping a partial list.
    system.administrator.result.output.resize(system.administrator.result.output.size() - 3);  // cut short
    EXPECT_EQ(errorOf([&] { DiskService::diagnose(system.ports, drive, std::nullopt, true); }),
              L10n::text("diagnosis.unreadable"));
}

// The refusal's one line writes a line break of the holder's path out; the
// failure carries the path the process really runs, and only that one.
TEST_F(DiskServiceTest, TheRefusalCarriesTheHoldersRealPath) {
    // Pid 301 runs a path with a real line break and pid 302 one with a backslash and n; both are
    // written the same way in the refusal.
    system.processes.add(301, 501, "/tmp/a\nb", 1700000000);
    system.processes.add(302, 501, "/tmp/a\\nb", 1700000000);  // a backslash and an n
    system.diskTools.onEject = [&] { system.volumes.paths = {"/Volumes/B"}; };
    struct Case {
        const char* refusal;
        const char* executable;
    } const cases[] = {
        {"dissented by PID 301 (/tmp/a\\nb)\n", "/tmp/a\nb"},
        {"dissented by PID 302 (/tmp/a\\nb)\n", "/tmp/a\\nb"},
        {"dissented by PID 300 (/tmp/a\\nb)\n", "/tmp/a\\nb"},  // another program now: the words stay
    };
    for (const auto& c : cases) {
        // Restored each round because onEject leaves only B mounted.
        system.volumes.paths = {"/Volumes/A", "/Volumes/B"};
        system.diskTools.ejectResult = CommandResult{1, "", c.refusal, false};
        const EjectionResult result = DiskService::eject(system.ports, drive);
        ASSERT_TRUE(std::holds_alternative<Blocked>(result)) << c.refusal;
        // The failure takes the executable the named process really runs only when it fits the
        // written words; pid 300 runs /usr/bin/editor, so the text as written is kept.
        EXPECT_EQ(std::get<Blocked>(result).diagnosis.failure->executable, c.executable) << c.refusal;
    }
}

// lsof writes a control character as a caret and a letter, and a caret as
// it is: the volume tells which of the two names is there.
TEST_F(DiskServiceTest, TheVolumeSettlesAnAmbiguousCaret) {
    // Each name could be a literal caret and letter, or an escaped control character.
    system.openFiles.results["/Volumes/A"] =
        CommandResult{0, lsofOutput(300, "editor", {"/Volumes/A/x^A.txt", "/Volumes/A/y^B.txt"}), "", false};
    // Only x^A.txt exists on the volume, so it stays literal; y^B.txt does not, so it is read with
    // the control byte 0x02.
    system.volumes.existing = {"/Volumes/A/x^A.txt"};
    std::vector<std::string> paths;
    for (const auto& f : DiskService::diagnose(system.ports, drive, std::nullopt, false).files) paths.push_back(f.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/Volumes/A/x^A.txt", "/Volumes/A/y\x02.txt"}));
}

TEST_F(DiskServiceTest, TheToolIsToldWhichMediumWasValidated) {
    // The medium identifier the arbitration fake reports for disk4 is the one handed to the eject
    // tool.
    system.arbitration.media["disk4"] = "seq-17";
    system.diskTools.onEject = [&] { system.volumes.paths.clear(); };
    DiskService::eject(system.ports, drive);
    // One entry per eject call, here the validated medium.
    EXPECT_EQ(system.diskTools.ejectMedia, std::vector<std::optional<std::string>>{"seq-17"});
}

// Everything unmounted but the device itself kept: neither "blocked" nor a
// changed drive, and never a success.
TEST_F(DiskServiceTest, UnmountedButNotReleasedIsToldAsSuch) {
    // Kept so each round below can remount both volumes.
    const auto paths = system.volumes.paths;
    system.arbitration.media["disk4"] = "seq-17";
    // The tool refuses with status 1 although onEject unmounts every volume: the device itself
    // stays held.
    system.diskTools.ejectResult = CommandResult{1, "", "vantrel: /dev/disk4 is still in use by dm-0\n", false};
    system.diskTools.onEject = [&] { system.volumes.paths.clear(); };
    // The tool's message is quoted without its trailing line break.
    EXPECT_EQ(errorOf([&] { DiskService::eject(system.ports, drive); }),
              L10n::text("ejection.notReleased", {std::string("vantrel: /dev/disk4 is still in use by dm-0")}));

    // Gone altogether, or another medium in its place: the drive changed.
    for (auto change : std::vector<std::function<void()>>{[&] { system.arbitration.wholeDisks.erase("disk4"); },
                                                          [&] { system.arbitration.media["disk4"] = "seq-18"; }}) {
        // Each round restores the volumes, the whole disk and medium seq-17 before applying its
        // change.
        system.volumes.paths = paths;
        system.arbitration.wholeDisks["disk4"] = "disk4";
        system.arbitration.media["disk4"] = "seq-17";
        // The change runs inside the eject call, after the volumes go, so eject's check afterwards
        // finds the disk gone or its medium replaced.
        system.diskTools.onEject = [&] {
            system.volumes.paths.clear();
            change();
        };
        EXPECT_EQ(errorOf([&] { DiskService::eject(system.ports, drive); }),
                  L10n::text("drive.changedDuringEjection"));
    }
}

TEST_F(DiskServiceTest, ChangedDriveIsNeverEjected) {
    // Dropping B before the call makes the listed disk differ from the snapshot, so eject refuses
    // without calling the tool.
    system.volumes.paths.pop_back();
    EXPECT_EQ(errorOf([&] { DiskService::eject(system.ports, drive); }), L10n::text("drive.removedOrChanged"));
    EXPECT_TRUE(system.diskTools.ejectCalls.empty());
}

}  // namespace
}  // namespace vantrel
