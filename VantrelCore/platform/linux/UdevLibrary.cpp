#include "platform/linux/UdevLibrary.h"

#include "platform/linux/SharedLibrary.h"

#include <optional>

namespace vantrel {
namespace {

std::optional<UdevLibrary> load(SharedLibrary& library) {
    UdevLibrary f{};
    const bool all = library.find(f.newContext, "udev_new") && library.find(f.unrefContext, "udev_unref") &&
                     library.find(f.deviceFromName, "udev_device_new_from_subsystem_sysname") &&
                     library.find(f.unrefDevice, "udev_device_unref") &&
                     library.find(f.isInitialized, "udev_device_get_is_initialized") &&
                     library.find(f.property, "udev_device_get_property_value");
    if (!all) return std::nullopt;
    return f;
}

}  // namespace

const UdevLibrary* UdevLibrary::get() {
    // Never closed, like any library the program links: nothing that still
    // runs while the statics are destroyed can find it gone.
    static SharedLibrary* library = new SharedLibrary("libudev.so.1");
    static const std::optional<UdevLibrary> functions = load(*library);
    return functions ? &*functions : nullptr;
}

}  // namespace vantrel
