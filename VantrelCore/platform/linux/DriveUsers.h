#pragma once
// Everything that uses one disk, found the same way for its ejection and for
// its diagnosis: the disk's devices, every mount of its file systems in every
// mount namespace this process can look into, what processes would have to
// hold for the disk to be in use, and the users that are no process (a loop
// device, an overlay, a swap area). Only tables are read here (sysfs, the
// mount tables, /proc/swaps): no mounted file system is ever asked.
#include "platform/linux/LinuxSysfs.h"
#include "platform/linux/MountTable.h"
#include "platform/linux/ProcessHolders.h"
#include "ports/OpenFileTools.h"

#include <map>
#include <string>
#include <vector>

namespace vantrel {

// The disk, its partitions, and the devices built on them, by name and
// number; `diskAndPartitions` keeps the disk and its partitions first.
struct DiskDevices {
    DeviceSet set;
    std::vector<std::string> diskAndPartitions;
    std::map<dev_t, std::string> names;

    std::string nameOf(dev_t number) const;
};
DiskDevices devicesOf(const LinuxSysfs& sysfs, const std::string& wholeDisk);

// The mounts of a table whose file system lives on the devices.
std::vector<MountEntry> mountsOf(const DeviceSet& devices, const MountTable& table);

// A mount of the disk in another mount namespace, with a process that sees
// it, and whether a file system of someone else's is mounted on or in it:
// the kernel then keeps the copy when ours goes.
struct ForeignMount {
    pid_t pid = 0;
    MountEntry mount;
    bool carriesOthers = false;
};
std::vector<ForeignMount> mountsElsewhere(const DeviceSet& devices, const std::vector<ForeignNamespace>& namespaces);

// Of those, the ones no unmount here would reach. Copies that receive this
// namespace's mount events (the slaves that sandboxed applications and
// services live with) go along with ours, unless they carry someone else's
// file system, and are left to the unmount.
std::vector<ForeignMount> unreachableCopies(const std::vector<ForeignMount>& elsewhere,
                                            const std::vector<MountEntry>& ours);

// What a process holds when it holds the disk: a file on any of these
// mounts or file systems, or one of the devices opened as such.
HeldThings heldThingsOf(const DeviceSet& devices, const std::vector<MountEntry>& ours,
                        const std::vector<ForeignMount>& elsewhere);

// Where the file systems and devices of the system are read; tests point it
// at made-up ones.
struct UserPlaces {
    std::string swaps = "/proc/swaps";
};

// What uses the disk without being a process ("the loop device /dev/loop7
// mounted at /mnt/image (its image /media/me/STICK/disk.img)"): loop
// devices whose image lies on the disk, overlays with a layer on it (in any
// of the tables) and swap files on it. The unmount of the disk's own mount
// points would not stop any of them: a loop device and an overlay keep the
// file system busy, or mounted where nobody sees it.
std::vector<DriveUse> usersOf(const DiskDevices& devices, const LinuxSysfs& sysfs, const MountTable& own,
                              const std::vector<ForeignNamespace>& others, const UserPlaces& places = {});

// A copy of one of the disk's mounts in another namespace, as a use of it.
DriveUse foreignMountUse(const ForeignMount& copy);

// A use in the words of a system tool's message (English), for a refusal.
std::string inToolWords(const DriveUse& use);

// Whether `path` (absolute, as a table of `table`'s namespace writes it)
// lies on a file system of the devices, told by the mount it falls under.
bool liesOn(const std::string& path, const MountTable& table, const DeviceSet& devices);

}  // namespace vantrel
