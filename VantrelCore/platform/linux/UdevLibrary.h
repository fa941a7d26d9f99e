#pragma once
#include <libudev.h>

namespace vantrel {

// The libudev functions that read udev's database, looked up on first use:
// only a user who cannot read a device's superblock needs them, and every
// other start of the program is spared loading the library.
struct UdevLibrary {
    decltype(&udev_new) newContext;
    decltype(&udev_unref) unrefContext;
    decltype(&udev_device_new_from_subsystem_sysname) deviceFromName;
    decltype(&udev_device_unref) unrefDevice;
    decltype(&udev_device_get_is_initialized) isInitialized;
    decltype(&udev_device_get_property_value) property;

    // The functions, loaded once for the life of the process; nothing when
    // libudev is missing.
    static const UdevLibrary* get();
};

}  // namespace vantrel
