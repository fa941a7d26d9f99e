/*
 * Talks to the X server over an xcb connection of its own. open connects and finds the chosen
 * screen's root window. atom interns names. cardinals fetches a 32-bit property and checks its
 * type, format and length before copying it out. windowsOf, activate and trayForeground are built
 * on these two helpers, and each reply is freed when its Freed holder leaves scope.
 */
#include "platform/linux/X11Desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vantrel::x11 {
namespace {

// More windows than any desktop has; a longer list is not read further.
constexpr std::uint32_t maximumWindows = 4096;

// Owns one xcb reply, which must be released with free, and frees it at scope end. A null reply is
// allowed and is tested through the bool conversion.
template <typename T>
struct Freed {
    T* reply;
    ~Freed() { std::free(reply); }
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

}  // namespace

std::optional<Rgb16> trayForeground(std::span<const std::uint32_t> values) {
    // Twelve values are required, though only the first three, the normal colour's channels, are
    // read. A channel of 0x10000 exceeds 16 bits and gives none.
    if (values.size() < 12) return std::nullopt;
    Rgb16 colour{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (values[i] > 0xffff) return std::nullopt;
        colour[i] = static_cast<std::uint16_t>(values[i]);
    }
    return colour;
}

std::unique_ptr<Desktop> Desktop::open(const std::string& display) {
    int screen = 0;
    // An empty name passes null, which makes xcb use the DISPLAY variable. xcb sets screen to the
    // screen number that the name selects.
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
    if (!connection) return nullptr;
    // xcb_connect returns a connection object even on failure, with its error flag set, and that
    // object still has to be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<Desktop>(new Desktop(connection, screen));
}

Desktop::Desktop(xcb_connection_t* connection, int screen) : connection_(connection), screen_(screen) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps through the setup's screen list to the chosen number. If the list is shorter, root_
    // stays 0, and windowsOf, activate and trayForeground then return empty.
    for (int i = 0; i < screen && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem) root_ = screens.data->root;
}

Desktop::~Desktop() { xcb_disconnect(connection_); }

std::uint32_t Desktop::atom(const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection_, cookie, nullptr)};
    return reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

std::optional<std::vector<std::uint32_t>> Desktop::cardinals(std::uint32_t window, std::uint32_t property,
                                                             std::uint32_t type) {
    if (property == XCB_ATOM_NONE || xcb_connection_has_error(connection_)) return std::nullopt;
    // Reads from offset 0 up to maximumWindows 32-bit units, so at most 4096 values are returned
    // and a longer property is cut off.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection_, 0, window, property, type, 0, maximumWindows);
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(connection_, cookie, nullptr)};
    // Another type than asked for comes back with no value; a format other
    // than 32 bits would be read wrongly.
    if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
    // The length is in bytes and is divided by four for format 32; for example, 12 bytes give
    // three values.
    const int length = xcb_get_property_value_length(reply.reply);
    if (length < 0 || length % 4 != 0) return std::nullopt;
    std::vector<std::uint32_t> values(static_cast<std::size_t>(length) / 4);
    if (!values.empty()) std::memcpy(values.data(), xcb_get_property_value(reply.reply), values.size() * 4);
    return values;
}

std::vector<std::uint32_t> Desktop::windowsOf(pid_t pid) {
    std::vector<std::uint32_t> found;
    if (pid <= 0 || root_ == 0) return found;
    const std::uint32_t pidAtom = atom("_NET_WM_PID");
    bool managed = false;
    std::vector<std::uint32_t> candidates;
    // A client list from the window manager marks the desktop as managed. Without one, the root
    // window's direct children are read instead.
    if (auto clients = cardinals(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        candidates = std::move(*clients);
        managed = true;
    } else {
        const xcb_query_tree_cookie_t cookie = xcb_query_tree(connection_, root_);
        Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, cookie, nullptr)};
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.reply);
            const int count = xcb_query_tree_children_length(tree.reply);
            // Capped at maximumWindows, as the property read is.
            for (int i = 0; i < count && static_cast<std::uint32_t>(i) < maximumWindows; ++i)
                candidates.push_back(children[i]);
        }
    }
    for (std::uint32_t window : candidates) {
        const auto owner = cardinals(window, pidAtom, XCB_ATOM_CARDINAL);
        // _NET_WM_PID must hold exactly one value, equal to pid. Windows without it, or with any
        // other count of values, are skipped.
        if (!owner || owner->size() != 1 || (*owner)[0] != static_cast<std::uint32_t>(pid)) continue;
        if (!managed) {
            // Without a window manager, hidden windows are children of the root as well.
            const xcb_get_window_attributes_cookie_t cookie = xcb_get_window_attributes(connection_, window);
            Freed<xcb_get_window_attributes_reply_t> attributes{
                xcb_get_window_attributes_reply(connection_, cookie, nullptr)};
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        }
        found.push_back(window);
    }
    return found;
}

bool Desktop::activate(std::uint32_t window) {
    if (root_ == 0 || xcb_connection_has_error(connection_)) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_ACTIVE_WINDOW");
    // Source 2: a request made by the user through a pager or task bar,
    // which focus-stealing prevention lets through.
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // If the atom could not be interned, nothing is sent and false is returned.
    if (message.type == XCB_ATOM_NONE) return false;
    // The event structure is exactly the 32 bytes the request carries.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&message));
    // xcb_request_check waits for the server's answer to this request. An error reply means the
    // send was refused.
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
}

std::optional<Rgb16> Desktop::trayForeground() {
    if (root_ == 0 || xcb_connection_has_error(connection_)) return std::nullopt;
    // The tray of screen 0 owns _NET_SYSTEM_TRAY_S0. The number used here is the screen that
    // xcb_connect chose.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
    const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(connection_, atom(selection.c_str()));
    Freed<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(connection_, cookie, nullptr)};
    // No owner of the selection means no tray is running.
    if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
    const auto values = cardinals(owner->owner, atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL);
    if (!values) return std::nullopt;
    // Qualified so that it calls the free function that checks the values, not this member of the
    // same name.
    return x11::trayForeground(*values);
}

}  // namespace vantrel::x11
