#pragma once
// The kernel's and udev's word that drives or mounts changed, as plain
// descriptors: the application watches them on its event loop, the
// command line's watch on its poll loop. Neither ever polls on a timer.

#include <string>

struct udev;
struct udev_monitor;

namespace vantrel {

// The mount table of this mount namespace. The kernel flags a change
// (something mounted, unmounted or moved) on the open file as an exceptional
// condition (POLLPRI); its own poll records the change as seen, so nothing
// is read or rewound.
class MountTableEvents {
public:
    MountTableEvents();
    ~MountTableEvents();
    MountTableEvents(const MountTableEvents&) = delete;
    MountTableEvents& operator=(const MountTableEvents&) = delete;

    // Watch it for POLLPRI; -1 when the mount table could not be opened.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// udev's events for disks and partitions, after its rules ran, so a device's
// record is complete when it is heard of. Inactive where udev does not run
// or libudev is missing.
class UdevEvents {
public:
    // With udev's control socket looked for at `controlSocket`.
    explicit UdevEvents(const std::string& controlSocket = "/run/udev/control");
    ~UdevEvents();
    UdevEvents(const UdevEvents&) = delete;
    UdevEvents& operator=(const UdevEvents&) = delete;

    // Watch it for reading; -1 when inactive.
    int fd() const { return fd_; }
    // Takes everything queued; whether a disk or partition was added,
    // removed or changed in it, or events were lost for want of room.
    bool drain();

private:
    udev* context_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int fd_ = -1;
};

}  // namespace vantrel
