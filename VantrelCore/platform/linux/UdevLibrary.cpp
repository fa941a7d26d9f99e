/*
 * Loads libudev on first use and copies the address of each function that the rest of the program
 * calls into one UdevLibrary table. get() hands out that shared table, or null when a function
 * could not be found, so callers test once before any use.
 */
#include "platform/linux/UdevLibrary.h"

#include "platform/linux/SharedLibrary.h"

#include <optional>

namespace vantrel {
namespace {

std::optional<UdevLibrary> loadUdev(SharedLibrary& library) {
    UdevLibrary f{};
    // The && chain stops at the first name that is not found, and then the whole table is refused,
    // so no caller ever gets a half-filled one.
    const bool all = library.find(f.newContext, "udev_new") && library.find(f.unrefContext, "udev_unref") &&
                     library.find(f.deviceFromName, "udev_device_new_from_subsystem_sysname") &&
                     library.find(f.unrefDevice, "udev_device_unref") &&
                     library.find(f.isInitialized, "udev_device_get_is_initialized") &&
                     library.find(f.property, "udev_device_get_property_value") &&
                     library.find(f.action, "udev_device_get_action") &&
                     library.find(f.newMonitor, "udev_monitor_new_from_netlink") &&
                     library.find(f.unrefMonitor, "udev_monitor_unref") &&
                     library.find(f.matchSubsystem, "udev_monitor_filter_add_match_subsystem_devtype") &&
                     library.find(f.enableReceiving, "udev_monitor_enable_receiving") &&
                     library.find(f.monitorFd, "udev_monitor_get_fd") &&
                     library.find(f.receiveDevice, "udev_monitor_receive_device");
    if (!all) return std::nullopt;
    return f;
}

}  // namespace

const UdevLibrary* UdevLibrary::get() {
    // Never closed, like any library the program links: nothing that still
    // runs while the statics are destroyed can find it gone.
    static SharedLibrary* library = new SharedLibrary("libudev.so.1");
    // A function-local static is set up once, even when threads race to call this, and a failed
    // load is kept as such rather than tried again.
    static const std::optional<UdevLibrary> functions = loadUdev(*library);
    return functions ? &*functions : nullptr;
}

}  // namespace vantrel
