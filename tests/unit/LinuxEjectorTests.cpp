// The ejection's decisions against a made-up /sys tree and mount table, with
// release steps that only record what they are asked and change the made-up
// system as the real ones would.
#include "FakeSysTree.h"
#include "platform/linux/LinuxEjector.h"
#include "platform/linux/RefusalText.h"
#include "service/EjectionParser.h"
#include "text/L10n.h"
#include "text/VantrelError.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace vantrel {
namespace {

using testing::FakeSys;
namespace fs = std::filesystem;

// The disk's place below a USB host in the made-up /sys tree. Its sdb folder holds the disk's own
// entries, diskseq among them, and block/sdb links to that folder.
const std::string usbBlock = "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block";

// Mount ids far above those of the real system, so that no process of this
// machine is taken for a holder of the made-up mounts.
const std::map<int, std::string> initialMounts = {
    {900022, "900022 1 252:1 / / rw,relatime - ext4 /dev/vda1 rw"},
    {900036, "900036 900022 240:17 / /media/me/STICK rw,relatime - vfat /dev/sdb1 rw"},
    {900037, "900037 900036 241:0 / /media/me/STICK/inner rw,relatime - ext4 /dev/mapper/secret rw"},
};

// Release steps that record each request in calls, as "unmount <device> <target>", "detach <loop>"
// or "remove <disk>". A success changes the mount table file and the /sys tree, so the ejector's
// later readings see its effect.
class FakeSteps : public ReleaseSteps {
public:
    FakeSteps(fs::path mountinfo, fs::path sys) : mountinfo_(std::move(mountinfo)), sys_(std::move(sys)) {}

    // The mount table by mount id. write() turns it into the mountinfo file in id order, so a test
    // that changes it must call write() before the next ejection.
    std::map<int, std::string> mounts = initialMounts;
    std::set<std::string> busy;  // devices whose unmount is refused as busy
    // What removeDisk answers. Only done also takes the disk out of /sys; notPossible and refused
    // leave it there.
    Outcome::Kind release = Outcome::done;
    // Runs inside the first recorded unmount, before the busy check, to change the system between
    // two steps.
    std::function<void()> afterFirstUnmount;
    // Mutable because the overridden steps are const. Tests compare it with the exact order of
    // requests and clear it between ejections.
    mutable std::vector<std::string> calls;

    void write() const {
        std::ofstream out(mountinfo_);
        for (const auto& [id, line] : mounts) out << line << "\n";
    }

    // A busy device is answered with umount's own wording and stays mounted. Any other is dropped
    // from the table and the file rewritten, so a second ejection no longer sees it.
    Outcome unmount(const std::string& device, const MountEntry& mount, double) const override {
        calls.push_back("unmount " + device + " " + mount.target);
        // calls.size() is 1 only on the very first request, so the hook fires at most once until
        // calls is cleared.
        if (calls.size() == 1 && afterFirstUnmount) afterFirstUnmount();
        if (busy.count(device)) return {Outcome::busy, "umount: " + mount.target + ": target is busy."};
        // The interface makes the step const; the cast is what lets the made-up table lose the
        // mount.
        const_cast<FakeSteps*>(this)->mounts.erase(mount.id);
        write();
        return {Outcome::done, {}};
    }
    // Detaching always succeeds here; no test makes it fail.
    Outcome detachLoop(const std::string& loop, const std::optional<std::string>&, double) const override {
        calls.push_back("detach " + loop);
        return {Outcome::done, {}};
    }
    // The time argument is ignored, and the text stays empty unless the outcome is refused.
    Outcome removeDisk(const std::string& disk, double) const override {
        calls.push_back("remove " + disk);
        if (release == Outcome::done) fs::remove(sys_ / "block" / disk);  // it leaves the system
        return {release, release == Outcome::refused ? "power off refused" : ""};
    }

private:
    fs::path mountinfo_;
    fs::path sys_;
};

class Ejector : public FakeSys {
protected:
    // Every place the ejector reads is pointed into the scratch root, and each test starts from
    // the three mounts of initialMounts.
    void SetUp() override {
        FakeSys::SetUp();
        steps = std::make_shared<FakeSteps>(root / "mountinfo", root);
        steps->write();
        places.mountinfo = (root / "mountinfo").string();
        places.dev = (root / "dev-nodes").string();  // no device nodes: nothing to open exclusively
        // Other mount namespaces are not looked into, so only the made-up table counts.
        places.otherNamespaces = false;
        places.users.swaps = (root / "swaps").string();  // none until a test writes it
    }

    // A fresh ejector per call over the same steps object, so calls, mounts and the hook carry
    // from one ejection to the next. Without a medium, no disk sequence is pinned.
    CommandResult eject(const std::optional<std::string>& medium = std::nullopt) {
        return LinuxEjector(LinuxSysfs(root.string()), steps, nullptr, places).eject("sdb", medium, 35);
    }

    std::shared_ptr<FakeSteps> steps;
    EjectionPlaces places;
};

// The mapper device mounted inside the stick's file system goes first, then the file system under
// it, and only then is the disk removed.
TEST_F(Ejector, UnmountsInnermostFirstThenTakesTheDiskOff) {
    // The sequence sdb has now is pinned: the same medium, so nothing stops the ejection.
    CommandResult r = eject(LinuxSysfs(root.string()).diskSequence("sdb"));
    EXPECT_EQ(r.status, 0) << r.text();
    EXPECT_EQ(steps->calls, (std::vector<std::string>{"unmount dm-0 /media/me/STICK/inner",
                                                      "unmount sdb1 /media/me/STICK", "remove sdb"}));
}

TEST_F(Ejector, AHeldFileSystemStaysAndNothingIsReleased) {
    // The inner mount is already gone when sdb1 refuses. What matters is that no remove follows
    // and umount's busy text reaches the result.
    steps->busy = {"sdb1"};
    CommandResult r = eject();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.text().find("/media/me/STICK: target is busy"), std::string::npos) << r.text();
    EXPECT_EQ(steps->calls,
              (std::vector<std::string>{"unmount dm-0 /media/me/STICK/inner", "unmount sdb1 /media/me/STICK"}));
}

// A tmpfs whose parent is 900036 sits on the stick's mount, over it or inside it. Though its own
// device is no part of the disk, the ejection is refused and the tmpfs named before any unmount.
TEST_F(Ejector, SomeoneElsesFileSystemOnTopIsNeverTaken) {
    for (const char* line : {"900040 900036 0:99 / /media/me/STICK rw - tmpfs none rw",    // covers it
                             "900040 900036 0:99 / /media/me/STICK/tmp rw - tmpfs none rw"}) {  // inside it
        steps->mounts = initialMounts;
        // Id 900040 is written after the stick's mounts in the file.
        steps->mounts[900040] = line;
        steps->write();
        steps->calls.clear();
        CommandResult r = eject();
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_NE(r.text().find("tmpfs"), std::string::npos) << r.text();
        EXPECT_TRUE(steps->calls.empty()) << "nothing is unmounted: " << line;
    }
}

TEST_F(Ejector, AnotherMediumUnderTheSameNameIsNotTouched) {
    // The medium's sequence before any change, pinned for both ejections below.
    const auto pinned = LinuxSysfs(root.string()).diskSequence("sdb");
    ASSERT_TRUE(pinned);
    // The disk's name passes to another medium between two steps.
    steps->afterFirstUnmount = [&] { write(root / usbBlock / "sdb/diskseq", "999"); };
    // After the hook writes 999, diskseq no longer matches the pin before the next step, so the
    // ejection stops with this error and only the first unmount was done.
    EXPECT_EQ(testing::errorOf([&] { eject(pinned); }), L10n::text("drive.removedOrChanged"));
    EXPECT_EQ(steps->calls, std::vector<std::string>{"unmount dm-0 /media/me/STICK/inner"});

    // Or before the first one.
    steps->calls.clear();
    // diskseq still reads 999, so the mismatch is found this time before the first request, and
    // the hook never fires.
    EXPECT_EQ(testing::errorOf([&] { eject(pinned); }), L10n::text("drive.removedOrChanged"));
    EXPECT_TRUE(steps->calls.empty());
}

// With notPossible, the unmounts alone make the ejection a success. The disk stays in /sys, since
// only done removes it, which lets the second run find it again.
TEST_F(Ejector, ABusWithoutReleaseIsDoneOnceUnmounted) {
    steps->release = ReleaseSteps::Outcome::notPossible;
    EXPECT_EQ(eject().status, 0);
    // The first run emptied the table of the stick's mounts; they are put back for the refused
    // run.
    steps->mounts = initialMounts;
    steps->write();
    // With refused, the ejection fails and carries the step's own text.
    steps->release = ReleaseSteps::Outcome::refused;
    CommandResult refused = eject();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.text().find("power off refused"), std::string::npos) << refused.text();
}

// Users of the disk that are no process: unmounting would only hide the
// file system from view while they go on using it, so the ejection is
// refused with the cause before anything is unmounted. Users elsewhere
// change nothing.
TEST_F(Ejector, UsersThatAreNoProcessRefuseBeforeAnyUnmount) {
    // Removed at the start of each case, so one case's image does not stay attached in the next.
    const fs::path loopBacking = root / "devices/virtual/block/loop0/loop/backing_file";
    const std::string swapsHeading = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    // The image under /media/me/STICKY only begins like the stick's mount point and is not on it.
    // The expected causes show the mount table's escapes undone, \040 read as a space, and a
    // deleted image's suffix kept.
    struct Case {
        const char* name;
        std::string backing;  // of loop0; empty: not attached
        std::string mount;    // one more line of the mount table
        std::string swaps;    // lines of /proc/swaps
        const char* cause;    // nullptr: no refusal
    } const cases[] = {
        {"an image on it, mounted elsewhere", "/media/me/STICK/disk.img",
         "900050 900022 259:0 / /mnt/image rw - ext4 /dev/loop0p1 rw", "",
         "the loop device /dev/loop0 mounted at /mnt/image (its image /media/me/STICK/disk.img)"},
        {"a removed image on the mapper device", "/media/me/STICK/inner/old.img (deleted)", "", "",
         "the loop device /dev/loop0 (its image /media/me/STICK/inner/old.img (deleted))"},
        {"an image elsewhere", "/media/me/STICKY/disk.img", "", "", nullptr},
        {"an overlay with a lower layer on it", "",
         "900051 900022 0:98 / /srv/merged rw - overlay overlay rw,lowerdir=/usr:/media/me/STICK/a\\134:b,"
         "upperdir=/var/up,workdir=/var/work",
         "", "the overlay mounted at /srv/merged (its layer /media/me/STICK/a:b)"},
        {"an overlay with its upper layer on it, a space in the name", "",
         "900051 900022 0:98 / /srv/merged rw - overlay overlay rw,lowerdir=/usr,"
         "upperdir=/media/me/STICK/my\\040upper,workdir=/media/me/STICK/work",
         "", "the overlay mounted at /srv/merged (its layer /media/me/STICK/my upper)"},
        {"an overlay elsewhere", "", "900051 900022 0:98 / /srv/merged rw - overlay overlay rw,lowerdir=/usr,"
                                    "upperdir=/var/up,workdir=/var/work",
         "", nullptr},
        {"a swap file on it", "", "", "/media/me/STICK/swap\\040file\tfile\t\t8188\t\t0\t\t-2\n",
         "the swap file /media/me/STICK/swap file"},
        {"a swap file elsewhere", "", "", "/swapfile\tfile\t\t8188\t\t0\t\t-2\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(loopBacking);
        if (!c.backing.empty()) write(loopBacking, c.backing);
        // Written anew in every case, heading first, so a swap line from an earlier case does not
        // linger.
        std::ofstream(root / "swaps") << swapsHeading << c.swaps;
        steps->mounts = initialMounts;
        // The extra line's parent is the root mount 900022, so these users sit outside the stick's
        // mounts.
        if (!c.mount.empty()) steps->mounts[900050] = c.mount;
        steps->write();
        steps->calls.clear();
        fs::create_directories(root / usbBlock / "sdb");  // taken off its bus by the last case
        // A removal that succeeds in an earlier case deletes block/sdb; the link is made again so
        // each case finds the disk.
        if (!fs::exists(root / "block/sdb")) fs::create_directory_symlink("../" + usbBlock + "/sdb", root / "block/sdb");

        const CommandResult r = eject();
        // A refusal must leave calls empty: these users are checked before the first unmount.
        if (c.cause) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.text().find(std::string("the disk is used by ") + c.cause), std::string::npos) << r.text();
            EXPECT_TRUE(steps->calls.empty()) << "nothing is unmounted";
        } else {
            EXPECT_EQ(r.status, 0) << r.text();
        }
    }
}

// Whatever a mount path, a label, a program path or another service's words
// hold, the refusal names the process that was found, or none.
TEST(RefusalText, NoNameChoosesTheHolder) {
    // A dissenter phrase planted into a mount path, another service's text and a program path.
    // Only nameHolder may lead the parser to a pid.
    const std::string fake = "dissented by PID 1 (init)";
    struct Case {
        std::string line;
        std::optional<std::string> program;  // of the holder found, pid 4321
        std::optional<std::int32_t> pid;
        std::optional<std::string> executable;
    } cases[] = {
        {"umount: /media/" + fake + ": target is busy.", std::nullopt, std::nullopt, std::nullopt},
        {"umount: /media/" + fake + ": target is busy.", "/usr/bin/sleep", 4321, "/usr/bin/sleep"},
        {"Error unmounting: busy\n" + fake, std::nullopt, std::nullopt, std::nullopt},
        {"umount: /media/x: target is busy.", "/tmp/a\n" + fake, 4321, "/tmp/a\\ndissented by PID 1 (init)"},
        {"umount: /media/x: target is busy.", "/opt/Some App (Beta)/bin/app", 4321, "/opt/Some App (Beta)/bin/app"},
        {"umount: /media/x: target is busy.", "/tmp/tab\there\x01", 4321, "/tmp/tab\there\x01"},
        {"umount: /media/x\r\n" + fake + "\n: busy", "/usr/bin/vim", 4321, "/usr/bin/vim"},
    };
    // In the expected executables, a line break in the program is written as the two characters
    // \n, while a tab and a control byte pass unchanged. Without a named holder the planted phrase
    // yields no pid, wherever it stands.
    for (const auto& c : cases) {
        RefusalText text;
        text.add(c.line);
        // Only cases with a program name a holder, always pid 4321.
        if (c.program) text.nameHolder(4321, *c.program);
        const EjectionFailure failure = EjectionParser::failure(text.result().text());
        EXPECT_EQ(failure.pid, c.pid) << c.line;
        EXPECT_EQ(failure.executable, c.executable) << c.line;
        // The status is 1 whatever the text holds.
        EXPECT_EQ(text.result().status, 1);
    }
}

// Several holders: their count and the first few of them, in rising
// numbers, on the first line; the parser never takes any of them for the
// dissenter, whatever their programs' paths hold.
TEST(RefusalText, SeveralHoldersAreCountedAndTheFirstNamed) {
    const std::string fake = "dissented by PID 1 (init)";
    // Builds a lookup over a fixed map. A pid missing from it gets an empty path, shown as a bare
    // PID, as "exactly as many as are named" expects.
    const auto programs = [](std::map<pid_t, std::string> paths) {
        return [paths](pid_t pid) {
            const auto found = paths.find(pid);
            return found == paths.end() ? std::string() : found->second;
        };
    };
    std::set<pid_t> many;
    // 500 pids, 1000 to 1499, so that five are named and 495 only counted.
    for (pid_t pid = 1000; pid < 1500; ++pid) many.insert(pid);
    struct Case {
        const char* name;
        std::set<pid_t> pids;
        std::function<std::string(pid_t)> programOf;
        // false means some processes could not be looked at, and the count then reads "at least".
        bool everyProcessSeen;
        std::string firstLine;
    } const cases[] = {
        {"two", {42, 7}, programs({{7, "/usr/bin/vim"}, {42, "/usr/bin/less"}}), true,
         "held by 2 processes: PID 7 (/usr/bin/vim), PID 42 (/usr/bin/less)"},
        {"exactly as many as are named", {1, 2, 3, 4, 5}, programs({}), true,
         "held by 5 processes: PID 1, PID 2, PID 3, PID 4, PID 5"},
        {"one more than are named", {1, 2, 3, 4, 5, 6}, programs({{6, "/bin/sh"}}), true,
         "held by 6 processes: PID 1, PID 2, PID 3, PID 4, PID 5 and 1 more"},
        {"hundreds", many, [](pid_t) { return std::string("/usr/bin/sleep"); }, true,
         "held by 500 processes: PID 1000 (/usr/bin/sleep), PID 1001 (/usr/bin/sleep), PID 1002 (/usr/bin/sleep), "
         "PID 1003 (/usr/bin/sleep), PID 1004 (/usr/bin/sleep) and 495 more"},
        {"some processes unseen", {8, 9}, programs({}), false, "held by at least 2 processes: PID 8, PID 9"},
        {"one without a readable program", {12}, programs({}), true, "held by 1 process: PID 12"},
        {"paths that read like a dissenter", {20, 21},
         programs({{20, "/tmp/" + fake}, {21, "/opt/Some App (Beta)/app"}}), true,
         "held by 2 processes: PID 20 (/tmp/dissented by pid 1 (init)), PID 21 (/opt/Some App (Beta)/app)"},
        {"a line break in a path", {30, 31}, programs({{30, "/tmp/x\n" + fake}, {31, "/tmp/y\r\n"}}), true,
         "held by 2 processes: PID 30 (/tmp/x\\ndissented by pid 1 (init)), PID 31 (/tmp/y\\r\\n)"},
    };
    // In the expected lines, "PID" inside a program path is written in lower case, and line breaks
    // as \n and \r\n. The parser must then find neither a pid nor an executable in them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefusalText text;
        text.add("umount: /media/x: target is busy.");
        // The holders come as a set, so they are named in rising order whatever order the case
        // writes them in; "two" gives 42 and 7.
        text.nameHolders(c.pids, c.programOf, c.everyProcessSeen);
        const std::string all = text.result().text();
        // The holders' line comes before umount's line, each ending in a line break.
        EXPECT_EQ(all, c.firstLine + "\numount: /media/x: target is busy.\n");
        const EjectionFailure failure = EjectionParser::failure(all);
        EXPECT_EQ(failure.pid, std::nullopt) << all;
        EXPECT_EQ(failure.executable, std::nullopt) << all;
    }
}

// One holder keeps the form the core reads, also where others may be unseen.
TEST(RefusalText, OneHolderIsTheDissenter) {
    // A single holder is read as the dissenter whether or not every process was seen.
    for (const bool everyProcessSeen : {true, false}) {
        RefusalText text;
        text.add("umount: /media/x: target is busy.");
        text.nameHolders({4321}, [](pid_t) { return std::string("/usr/bin/vim"); }, everyProcessSeen);
        const EjectionFailure failure = EjectionParser::failure(text.result().text());
        EXPECT_EQ(failure.pid, 4321);
        EXPECT_EQ(failure.executable, "/usr/bin/vim");
    }
}

}  // namespace
}  // namespace vantrel
