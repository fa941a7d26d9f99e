#pragma once
#include <libudev.h>

namespace vantrel {

// The libudev functions that read udev's database, and those that hear of
// its events (the application's refresh), looked up on first use: only a user
// who cannot read a device's superblock, or the application, needs them, and
// every other start of the program is spared loading the library.
struct UdevLibrary {
    decltype(&udev_new) newContext;
    decltype(&udev_unref) unrefContext;
    decltype(&udev_device_new_from_subsystem_sysname) deviceFromName;
    decltype(&udev_device_unref) unrefDevice;
    decltype(&udev_device_get_is_initialized) isInitialized;
    decltype(&udev_device_get_property_value) property;
    decltype(&udev_device_get_action) action;
    decltype(&udev_monitor_new_from_netlink) newMonitor;
    decltype(&udev_monitor_unref) unrefMonitor;
    decltype(&udev_monitor_filter_add_match_subsystem_devtype) matchSubsystem;
    decltype(&udev_monitor_enable_receiving) enableReceiving;
    decltype(&udev_monitor_get_fd) monitorFd;
    decltype(&udev_monitor_receive_device) receiveDevice;

    // The functions, loaded once for the life of the process; nothing when
    // libudev is missing.
    static const UdevLibrary* get();
};

}  // namespace vantrel
