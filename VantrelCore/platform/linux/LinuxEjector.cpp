#include "platform/linux/LinuxEjector.h"

#include "platform/linux/DirectRelease.h"
#include "platform/linux/DriveUsers.h"
#include "platform/linux/LinuxWriteCounters.h"
#include "platform/linux/MountTable.h"
#include "platform/linux/ProcessHolders.h"
#include "platform/linux/RefusalText.h"
#include "platform/linux/TimeLimitedCalls.h"
#include "platform/linux/UdisksRelease.h"
#include "text/VantrelError.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// How long the kernel may take to let a released device go.
constexpr auto detachWait = std::chrono::seconds(3);
constexpr auto removalWait = std::chrono::seconds(10);
constexpr auto openerWait = std::chrono::seconds(1);

bool waitUntil(const std::function<bool()>& condition, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// How deep a mount sits in the tree: mounts inside others go first.
int depthOf(const MountTable& table, const MountEntry& mount) {
    int depth = 0;
    for (const MountEntry* m = &mount; m && depth < 64; ++depth) {
        if (m->parentId == m->id) break;
        m = table.byId(m->parentId);
    }
    return depth;
}

class Ejection {
public:
    Ejection(const LinuxSysfs& sysfs, const ReleaseSteps& steps, const EjectionPlaces& places, std::string disk,
             std::optional<std::string> medium, double timeout)
        : sysfs_(sysfs), steps_(steps), places_(places), disk_(std::move(disk)), medium_(std::move(medium)),
          timeout_(timeout), devices_(devicesOf(sysfs, disk_)) {}

    CommandResult run() {
        pin();
        const MountTable table = MountTable::read(places_.mountinfo);
        std::vector<MountEntry> ours = mountsOf(table);
        const std::vector<ForeignNamespace> namespaces = otherNamespaces();
        const ForeignMounts elsewhere = vantrel::mountsElsewhere(devices_.set, namespaces);

        // Before anything is unmounted: what would make the ejection a lie or
        // a loss is refused while every volume is still there to be looked at.
        HolderSearch holders = findHolders(heldThings(ours, elsewhere));
        if (holders.holdsDevice()) {
            rawOpeners();  // a moment for a passing look of the device manager
            holders = findHolders(heldThings(ours, elsewhere));
        }
        for (const auto& h : holders.holdings)
            if (h.kind == Holding::openDevice)
                refusal_.add("vantrel: /dev/" + devices_.nameOf(h.device) + " is open in process " +
                             std::to_string(h.pid) + " (" + programOf(h.pid) + ")");
        for (const auto& copy : unreachableCopies(elsewhere, ours))
            refusal_.add("vantrel: " + copy.mount.source + " is also mounted in another mount namespace, at " +
                         copy.mount.target + (copy.carriesOthers ? ", with another file system on or in it" : "") +
                         " (seen by process " + std::to_string(copy.pid) + ")");
        for (const auto& mount : ours) refuseForeignMountsOn(table, mount);
        // Unmounting would not stop these, only hide the file system from
        // view while they go on using it.
        for (const auto& user : usersOf(devices_, sysfs_, table, namespaces, places_.users))
            refusal_.add("vantrel: the disk is used by " + inToolWords(user) + "; nothing was unmounted");
        if (!refusal_.empty()) return refused(holders);

        // The holders found above are what keeps the held volumes: they are
        // looked for again only where an unmount was refused regardless, by
        // something that came meanwhile.
        if (!unmountFree(ours, holders))
            return refused(findHolders(heldThings(mountsOf(reread()), mountsElsewhere())));
        if (!refusal_.empty()) return refused(holders);

        return release();
    }

private:
    // Another medium under the same name is another drive: nothing of it is touched.
    void pin() const {
        if (medium_ && sysfs_.diskSequence(disk_) != medium_) throw VantrelError::key("drive.removedOrChanged");
    }

    MountTable reread() const { return MountTable::read(places_.mountinfo); }

    std::vector<MountEntry> mountsOf(const MountTable& table) const { return vantrel::mountsOf(devices_.set, table); }

    std::vector<ForeignNamespace> otherNamespaces() const {
        return places_.otherNamespaces ? otherMountNamespaces() : std::vector<ForeignNamespace>();
    }

    using ForeignMounts = std::vector<ForeignMount>;
    ForeignMounts mountsElsewhere() const { return vantrel::mountsElsewhere(devices_.set, otherNamespaces()); }

    HeldThings heldThings(const std::vector<MountEntry>& ours, const ForeignMounts& elsewhere) const {
        return heldThingsOf(devices_.set, ours, elsewhere);
    }

    // A file system of someone else's on top of or inside one of ours: the
    // unmount would take theirs, or cannot take ours.
    bool refuseForeignMountsOn(const MountTable& table, const MountEntry& mount) {
        bool found = false;
        for (const MountEntry* child : table.childrenOf(mount.id)) {
            if (devices_.set.holds(*child)) continue;
            found = true;
            if (child->target == mount.target)
                refusal_.add("vantrel: " + mount.target + " is covered by another file system (" + child->type +
                             " from " + child->source + "); nothing was unmounted there");
            else
                refusal_.add("vantrel: another file system (" + child->type + ") is mounted at " + child->target +
                             ", inside " + mount.target);
        }
        return found;
    }

    // Every file system that nothing holds is unmounted, innermost first;
    // the held ones stay, so that a refusal leaves exactly those mounted.
    // False when an unmount was refused or a mount stayed against what
    // `holders` tells.
    bool unmountFree(std::vector<MountEntry> ours, const HolderSearch& holders) {
        // A file system held through any of its mounts keeps all of them:
        // unmounting its other mount points would only hide it from view.
        std::set<std::string> heldDevices;
        for (const auto& h : holders.holdings) {
            if (h.kind == Holding::openDevice) continue;
            for (const auto& m : ours)
                if (h.mountId == static_cast<std::uint64_t>(m.id) || h.device == m.device)
                    heldDevices.insert(deviceOf(m));
        }

        for (const auto& mount : ours)
            if (heldDevices.count(deviceOf(mount))) refusal_.add("umount: " + mount.target + ": target is busy.");
        std::erase_if(ours, [&](const MountEntry& m) { return heldDevices.count(deviceOf(m)) > 0; });
        flush(ours);

        // The disk service takes one mount point of a file system per request,
        // of its own choosing: passes go on while they make progress.
        bool refused = false;
        for (size_t pass = 0; pass <= ours.size() && !refused; ++pass) {
            std::vector<MountEntry> left;
            const MountTable now = reread();
            for (const auto& m : ours)
                if (now.byId(m.id)) left.push_back(m);
            if (left.empty()) return true;
            if (!unmountPass(std::move(left), refused)) break;
        }
        if (refused) return false;
        bool stayed = false;
        for (const auto& mount : mountsOf(reread()))
            if (!heldDevices.count(deviceOf(mount))) {
                refusal_.add("vantrel: " + mount.target + " is still mounted");
                stayed = true;
            }
        return !stayed;
    }

    // What the page cache holds for the file systems goes to the drive
    // before any of them is unmounted, one file system at a time: the wait
    // shows in the drive's counters for as long as it takes, where an
    // unmount would write it all without a word. The wait goes on while the
    // drive is seen writing; one that writes nothing for the ejection's
    // time limit has stopped answering.
    void flush(const std::vector<MountEntry>& mounts) const {
        static const TimeLimitedCalls calls;
        const auto counters = LinuxWriteCounters(sysfs_).open(disk_);
        auto written = [&]() -> std::optional<std::uint64_t> {
            const auto sample = counters ? counters->read() : std::nullopt;
            return sample ? std::optional(sample->writtenBytes) : std::nullopt;
        };
        const auto slice = std::chrono::milliseconds(static_cast<std::int64_t>(timeout_ * 1000));
        std::set<dev_t> flushed;
        for (const auto& mount : mounts) {
            if (!flushed.insert(mount.device).second) continue;
            std::optional<std::uint64_t> before = written();
            const bool finished = calls.runWhile(
                [target = mount.target] {
                    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
                    if (fd < 0) return;  // not this user's to open: the unmount writes it
                    ::syncfs(fd);
                    ::close(fd);
                },
                slice,
                [&] {
                    const std::optional<std::uint64_t> now = written();
                    const bool moved = now && before && *now > *before;
                    before = now;
                    return moved;
                });
            if (!finished) throw TimedOut{};
        }
    }

    // One unmount of each mount still there, innermost first; whether any went.
    bool unmountPass(std::vector<MountEntry> mounts, bool& refused) {
        const MountTable table = reread();
        std::stable_sort(mounts.begin(), mounts.end(), [&](const MountEntry& a, const MountEntry& b) {
            return depthOf(table, a) > depthOf(table, b);
        });
        bool progress = false;
        for (const auto& mount : mounts) {
            // The mount table is read again before each step: what is visible
            // at the path now is what the unmount will take.
            const MountTable now = reread();
            if (!now.byId(mount.id)) continue;  // went with another one
            const MountEntry* top = now.visibleAt(mount.target);
            if (!top || top->id != mount.id || refuseForeignMountsOn(now, mount)) {
                if (top && top->id != mount.id && devices_.set.holds(*top)) continue;  // ours too: it goes first
                if (top && top->id != mount.id)
                    refusal_.add("vantrel: " + mount.target + " is covered by another file system (" + top->type +
                                 "); nothing was unmounted there");
                refused = true;
                continue;
            }
            pin();
            const ReleaseSteps::Outcome outcome = steps_.unmount(deviceOf(mount), mount, timeout_);
            if (outcome.kind == ReleaseSteps::Outcome::timedOut) throw TimedOut{};
            if (outcome.kind == ReleaseSteps::Outcome::done) {
                progress = true;
            } else {
                refusal_.add(outcome.message);
                refused = true;
            }
        }
        return progress;
    }

    std::string deviceOf(const MountEntry& mount) const {
        std::string name = devices_.nameOf(mount.device);
        if (name.empty() && mount.source.rfind("/dev/", 0) == 0) {
            if (auto byNode = sysfs_.nameOfSource(mount.source.c_str())) name = *byNode;
        }
        return name;
    }

    // Nothing of the disk is mounted here any more. It is released only when
    // nothing else has it: no mount in another namespace, no claim (a
    // mapper device, a file system), no process with the device open.
    CommandResult release() {
        pin();
        for (const auto& copy : mountsElsewhere())
            refusal_.add("vantrel: " + copy.mount.source + " is still mounted in another mount namespace, at " +
                         copy.mount.target + " (seen by process " + std::to_string(copy.pid) + ")");
        claimedDevices();
        HolderSearch openers = rawOpeners();
        for (const auto& h : openers.holdings)
            refusal_.add("vantrel: /dev/" + devices_.nameOf(h.device) + " is open in process " + std::to_string(h.pid) +
                         " (" + programOf(h.pid) + ")");
        if (!refusal_.empty()) return refused(openers);

        pin();
        const bool loop = disk_.rfind("loop", 0) == 0;
        ReleaseSteps::Outcome outcome = loop ? steps_.detachLoop(disk_, medium_, timeout_) : steps_.removeDisk(disk_, timeout_);
        switch (outcome.kind) {
            case ReleaseSteps::Outcome::timedOut: throw TimedOut{};
            case ReleaseSteps::Outcome::notPossible:
                flushDevice();
                return CommandResult{};
            case ReleaseSteps::Outcome::done: break;
            case ReleaseSteps::Outcome::busy:
            case ReleaseSteps::Outcome::refused:
                refusal_.add(outcome.message);
                return refused(rawOpeners());
        }
        // Confirmed for real: a loop device that is still open is only marked
        // to be detached, and a disk may linger.
        if (loop ? waitUntil([&] { return !sysfs_.loopAttached(disk_); }, detachWait)
                 : waitUntil([&] { return !sysfs_.isWholeDisk(disk_); }, removalWait))
            return CommandResult{};
        refusal_.add(loop ? "vantrel: /dev/" + disk_ + " stays attached: something still has it open"
                          : "vantrel: /dev/" + disk_ + " is still attached after it was taken off its bus");
        return refused(rawOpeners());
    }

    // The processes with one of the disk's device nodes open. The device
    // manager looks into a device for a moment after each change of it (an
    // unmount is one), so openers are given that moment to go.
    HolderSearch rawOpeners() const {
        HeldThings rawOnly;
        rawOnly.blockDevices = devices_.set.numbers;
        HolderSearch openers;
        waitUntil([&] { return (openers = findHolders(rawOnly)).holdings.empty(); }, openerWait);
        return openers;
    }

    // O_EXCL on a block device fails while anything claims it: a mounted
    // file system in any namespace, a mapper device, a RAID array, another
    // exclusive opener.
    void claimedDevices() {
        for (const auto& name : devices_.diskAndPartitions) {
            const std::string node = places_.dev + "/" + name;
            int fd = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                continue;
            }
            if (errno != EBUSY) continue;  // no rights to look (a user), or gone
            std::string by;
            for (const auto& holder : sysfs_.holdersOf(name)) by += (by.empty() ? " by " : ", ") + holder;
            refusal_.add("vantrel: " + node + " is still in use" + by);
        }
    }

    // A disk that cannot be taken off its bus keeps nothing unwritten.
    void flushDevice() const {
        int fd = ::open((places_.dev + "/" + disk_).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }

    CommandResult refused(const HolderSearch& holders) {
        refusal_.nameHolders(holders.processes(), [](pid_t pid) { return programOf(pid); }, holders.complete);
        return refusal_.result();
    }

public:
    struct TimedOut {};

private:
    const LinuxSysfs& sysfs_;
    const ReleaseSteps& steps_;
    const EjectionPlaces& places_;
    const std::string disk_;
    const std::optional<std::string> medium_;
    const double timeout_;
    const DiskDevices devices_;
    RefusalText refusal_;
};

}  // namespace

CommandResult LinuxEjector::eject(const std::string& wholeDisk, const std::optional<std::string>& medium,
                                  double timeoutSeconds) const {
    if (!sysfs_.isWholeDisk(wholeDisk)) {
        RefusalText text;
        text.add("vantrel: no such disk: " + wholeDisk);
        return text.result();
    }
    // This process's own working folder must not be what keeps the disk
    // busy; every path it works with is absolute. Should the move fail, the
    // refused unmount says so.
    [[maybe_unused]] const int moved = ::chdir("/");
    std::shared_ptr<const ReleaseSteps> steps = steps_;
    std::unique_ptr<UdisksClient> udisks;
    if (!steps) {
        // Root has every right over the disk; a user has none of their own
        // and asks the desktop's disk service, where polkit decides.
        if (::geteuid() != 0 && udisks_) udisks = udisks_();
        if (udisks && udisks->available())
            steps = std::make_shared<UdisksRelease>(*udisks);
        else
            steps = std::make_shared<DirectRelease>();
    }
    try {
        return Ejection(sysfs_, *steps, places_, wholeDisk, medium, timeoutSeconds).run();
    } catch (const Ejection::TimedOut&) {
        CommandResult r;
        r.status = 1;
        r.timedOut = true;
        return r;
    }
}

}  // namespace vantrel
