#pragma once
#include <systemd/sd-bus.h>

namespace vantrel {

// The sd-bus functions of libsystemd, looked up when the bus is first needed.
// libsystemd brings libgcrypt, liblzma, libzstd and liblz4 with it; linked
// in, loading them would cost every start of the program more than a whole
// listing takes, though only ejection as a desktop user talks to the bus.
struct SdBusLibrary {
    decltype(&sd_bus_new) busNew;
    decltype(&sd_bus_set_address) setAddress;
    decltype(&sd_bus_set_bus_client) setBusClient;
    decltype(&sd_bus_set_method_call_timeout) setMethodCallTimeout;
    decltype(&sd_bus_start) start;
    decltype(&sd_bus_is_open) isOpen;
    decltype(&sd_bus_flush_close_unref) closeUnref;
    decltype(&sd_bus_message_new_method_call) newMethodCall;
    decltype(&sd_bus_message_set_auto_start) setAutoStart;
    decltype(&sd_bus_message_append) append;
    decltype(&sd_bus_call) call;
    decltype(&sd_bus_message_read_basic) readBasic;
    decltype(&sd_bus_message_enter_container) enterContainer;
    decltype(&sd_bus_message_exit_container) exitContainer;
    decltype(&sd_bus_message_skip) skip;
    decltype(&sd_bus_message_peek_type) peekType;
    decltype(&sd_bus_message_unref) messageUnref;
    decltype(&sd_bus_error_free) errorFree;

    // The functions, loaded once for the life of the process; nothing when
    // libsystemd is missing or lacks one of them.
    static const SdBusLibrary* get();
};

}  // namespace vantrel
