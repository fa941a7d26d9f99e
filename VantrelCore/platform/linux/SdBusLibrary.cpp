/*
 * Resolves the sd-bus entry points from libsystemd once per process and hands out the filled
 * table, or null when the library or any one of its symbols is absent. A caller therefore gets
 * either every pointer set or no table at all.
 */
#include "platform/linux/SdBusLibrary.h"

#include "platform/linux/SharedLibrary.h"

#include <optional>

namespace vantrel {
namespace {

// The && chain stops at the first missing symbol, and the partly filled table is then dropped.
// When the library did not open, `symbol` gives null for every name, so the first `find` already
// fails.
std::optional<SdBusLibrary> loadSdBus(SharedLibrary& library) {
    SdBusLibrary f{};
    const bool all =
        library.find(f.busNew, "sd_bus_new") && library.find(f.setAddress, "sd_bus_set_address") &&
        library.find(f.setBusClient, "sd_bus_set_bus_client") &&
        library.find(f.setMethodCallTimeout, "sd_bus_set_method_call_timeout") &&
        library.find(f.start, "sd_bus_start") && library.find(f.isOpen, "sd_bus_is_open") &&
        library.find(f.closeUnref, "sd_bus_flush_close_unref") &&
        library.find(f.newMethodCall, "sd_bus_message_new_method_call") &&
        library.find(f.setAutoStart, "sd_bus_message_set_auto_start") &&
        library.find(f.append, "sd_bus_message_append") && library.find(f.call, "sd_bus_call") &&
        library.find(f.readBasic, "sd_bus_message_read_basic") &&
        library.find(f.enterContainer, "sd_bus_message_enter_container") &&
        library.find(f.exitContainer, "sd_bus_message_exit_container") && library.find(f.skip, "sd_bus_message_skip") &&
        library.find(f.peekType, "sd_bus_message_peek_type") && library.find(f.messageUnref, "sd_bus_message_unref") &&
        library.find(f.errorFree, "sd_bus_error_free");
    if (!all) return std::nullopt;
    return f;
}

}  // namespace

const SdBusLibrary* SdBusLibrary::get() {
    // Never closed: a client kept in a static may still use the functions
    // while the program's statics are destroyed.
    static SharedLibrary* library = new SharedLibrary("libsystemd.so.0");
    // Function-local statics are initialised once, even when several threads call first at the
    // same time. A failed load is kept as nullopt too, so later calls never retry it.
    static const std::optional<SdBusLibrary> functions = loadSdBus(*library);
    // Points into the static optional, which lives until the process ends.
    return functions ? &*functions : nullptr;
}

}  // namespace vantrel
