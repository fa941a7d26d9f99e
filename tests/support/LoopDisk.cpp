/*
 * Sets up real block devices for root-only tests: an image file as large as its partitions plus 2
 * MB, optionally given a GPT table by sfdisk, attached with losetup, and each partition formatted
 * and mounted under a mount root. Every external step goes through `mustRun`, which throws with
 * the command line and its output, so a failure unwinds into `detach()`. That undoes what was
 * done: it unmounts, releases the loop device only while it still backs this image, and deletes
 * the image. `realDrivesUnavailable()` gives the reason to skip such tests beforehand.
 */
#include "LoopDisk.h"
#include "ExpectedSkips.h"

#include "commands/CommandRunner.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace vantrel::testing {
namespace {

std::string mkfsFor(const std::string& type) { return "/sbin/mkfs." + type; }

// vfat's mkfs takes the label with -n; btrfs and xfs need -f to overwrite; the rest use -F -q -L,
// e.g. ext4 and "data" give -F -q -L data.
std::vector<std::string> labelArguments(const std::string& type, const std::string& label) {
    if (type == "vfat") return {"-n", label};
    if (type == "btrfs" || type == "xfs") return {"-f", "-L", label};
    return {"-F", "-q", "-L", label};
}

// Partition devices appear a moment after the table is read.
void waitForPartitions(const std::string& device, size_t count) {
    // Drops "/dev/": "/dev/loop3" gives "loop3", whose partitions are "loop3p1", "loop3p2", ...
    const std::string name = device.substr(5);
    // 100 attempts 50 ms apart: about 5 seconds in all.
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool ready = true;
        for (size_t i = 1; i <= count; ++i) {
            std::string part = name + "p" + std::to_string(i);
            ready = ready && fs::exists("/sys/block/" + name + "/" + part) && fs::exists("/dev/" + part);
        }
        if (ready) return;
        // Some kernels read the table only when asked to add the partitions.
        if (attempt == 4) CommandRunner::run("/usr/bin/partx", {"--add", device}, 10);
        // After about a second with no partitions, the table is read again.
        if (attempt == 20) CommandRunner::run("/sbin/blockdev", {"--rereadpt", device}, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("partitions of " + device + " did not appear");
}

}  // namespace

std::string mustRun(const std::string& executable, const std::vector<std::string>& arguments) {
    // A timeout fails the call even when the status is 0.
    CommandResult r = CommandRunner::run(executable, arguments, 60);
    if (r.status != 0 || r.timedOut) {
        std::string line = executable;
        for (const auto& a : arguments) line += " " + a;
        throw std::runtime_error(line + " failed (" + std::to_string(r.status) + "): " + r.text());
    }
    return r.output;
}

bool kernelSupports(const std::string& fsType) {
    std::ifstream in("/proc/filesystems");
    std::string line;
    // Lines look like "\text4" or "nodev\tproc": the name must end the line and follow a tab or
    // start it, so "ext4" never matches "myext4".
    while (std::getline(in, line))
        if (line.size() >= fsType.size() && line.substr(line.size() - fsType.size()) == fsType &&
            (line.size() == fsType.size() || line[line.size() - fsType.size() - 1] == '\t'))
            return true;
    return false;
}

std::optional<std::string> realDrivesUnavailable() {
    // The first check that fails gives the reason.
    if (::geteuid() != 0) return "real drive tests need root (for loop devices and mounts)";
    if (!fs::exists("/dev/loop-control")) return expectedSkip("no-loop-devices");
    if (!fs::exists("/sbin/losetup") || !fs::exists("/sbin/mkfs.ext4")) return "losetup or mkfs.ext4 is missing";
    if (!kernelSupports("ext4")) return expectedSkip("no-kernel-file-system") + ": ext4";
    return std::nullopt;
}

MountRoot::MountRoot() {
    // The process id keeps test processes running at the same time apart.
    path_ = "/media/vantrel-test-" + std::to_string(::getpid());
    fs::create_directories(path_);
}

MountRoot::~MountRoot() {
    std::error_code ec;
    fs::remove_all(path_, ec);  // only empty folders are left once everything is unmounted
}

LoopDisk::LoopDisk(const std::string& root, std::vector<Partition> partitions, bool partitionTable) {
    // 2 MB beyond the partitions leaves room for the table and its alignment: two 8 MB partitions
    // give an 18 MB image.
    int total = 2;
    for (const auto& p : partitions) total += p.megabytes;
    // Numbered: two disks of one test may mount folders of the same name.
    static int made = 0;
    image_ = (fs::temp_directory_path() / ("vantrel-" + std::to_string(::getpid()) + "-" + std::to_string(++made) +
                                           "-" + partitions.front().mountName + ".img"))
                 .string();
    // Creates the file, then sizes it without writing its contents.
    std::ofstream(image_).close();
    fs::resize_file(image_, static_cast<std::uintmax_t>(total) * 1024 * 1024);
    try {
        std::vector<std::string> targets;
        if (partitionTable) {
            std::string table = "label: gpt\n";
            // Each ",+8M" line means: default start, 8 MB long.
            for (const auto& p : partitions) table += ",+" + std::to_string(p.megabytes) + "M\n";
            std::string script = image_ + ".sfdisk";
            std::ofstream(script) << table;
            // The shell only redirects the script into sfdisk; both paths come in as $0 and $1 and
            // are never parsed as shell text.
            mustRun("/bin/sh", {"-c", "/sbin/sfdisk -q \"$0\" < \"$1\"", image_, script});
            fs::remove(script);
            // `--show` prints the device followed by a line break, which is cut off next.
            device_ = mustRun("/sbin/losetup", {"--find", "--show", "--partscan", image_});
            device_.erase(device_.find_last_not_of('\n') + 1);
            waitForPartitions(device_, partitions.size());
            for (size_t i = 1; i <= partitions.size(); ++i) targets.push_back(device_ + "p" + std::to_string(i));
        } else {
            device_ = mustRun("/sbin/losetup", {"--find", "--show", image_});
            device_.erase(device_.find_last_not_of('\n') + 1);
            // Without a table the device itself is the only target.
            targets.push_back(device_);
        }
        for (size_t i = 0; i < partitions.size(); ++i) {
            auto arguments = labelArguments(partitions[i].fsType, partitions[i].label);
            arguments.push_back(targets[i]);
            mustRun(mkfsFor(partitions[i].fsType), arguments);
            std::string mountPoint = root + "/" + partitions[i].mountName;
            fs::create_directories(mountPoint);
            mustRun("/bin/mount", {targets[i], mountPoint});
            mounts_.push_back(mountPoint);
            // `mounted_` stays parallel to `mounts_`, one flag per mount point.
            mounted_.push_back(true);
        }
    } catch (...) {
        // Undoes whatever was done before the failure, then passes the failure on.
        detach();
        throw;
    }
}

void LoopDisk::unmount(size_t index) {
    if (index < mounted_.size() && mounted_[index]) {
        // A failed unmount is not reported; the flag is cleared anyway and removing the folder
        // fails quietly.
        CommandRunner::run("/bin/umount", {mounts_[index]}, 30);
        mounted_[index] = false;
        std::error_code ec;
        fs::remove(mounts_[index], ec);
    }
}

void LoopDisk::detach() {
    // Mounts go first, since a device still in use would not be released.
    for (size_t i = 0; i < mounts_.size(); ++i) unmount(i);
    // Once ejected for real, the device number may already serve another
    // image: only a device still attached to this one is detached.
    if (!device_.empty() && attachedToImage()) CommandRunner::run("/sbin/losetup", {"-d", device_}, 30);
    // Cleared in every case, so a later `detach()` from the destructor does nothing more.
    device_.clear();
    if (!image_.empty()) {
        std::error_code ec;
        fs::remove(image_, ec);
        image_.clear();
    }
}

bool LoopDisk::attachedToImage() const {
    // The file's path, which may hold line breaks of its own, and one more.
    std::ifstream in("/sys/block/" + name() + "/loop/backing_file");
    std::string backing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!backing.empty() && backing.back() == '\n') backing.pop_back();
    std::error_code ec;
    // `equivalent` compares the files themselves, so differently spelled paths still match; a
    // vanished image counts as not attached.
    return !backing.empty() && fs::equivalent(backing, image_, ec);
}

LoopDisk::~LoopDisk() { detach(); }

}  // namespace vantrel::testing
