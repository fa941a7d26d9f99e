// What GLib, through which GNOME's session starts autostart entries, makes
// of a desktop entry: whether it loads it at all, whether it is switched
// off, and, launched as the session launches it, which program runs (the
// test's program records its own arguments). One line on standard output:
// "unloadable", or "loaded hidden=H gnomeDisabled=G shown=S launched=L".
#include <gio/gdesktopappinfo.h>

#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>

namespace {

void remember(GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<GPid*>(data) = pid; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gio-entry-probe ENTRY\n");
        return 2;
    }
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(argv[1]);
    if (!info) {
        std::puts("unloadable");
        return 0;
    }
    const char* key = "X-GNOME-Autostart-enabled";
    const bool gnomeDisabled =
        g_desktop_app_info_has_key(info, key) && !g_desktop_app_info_get_boolean(info, key);
    GPid pid = 0;
    GError* error = nullptr;
    const bool launched = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, remember, &pid, &error);
    if (error) g_error_free(error);
    if (launched && pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
    }
    std::printf("loaded hidden=%d gnomeDisabled=%d shown=%d launched=%d\n", g_desktop_app_info_get_is_hidden(info),
                gnomeDisabled, g_desktop_app_info_get_show_in(info, nullptr), launched);
    g_object_unref(info);
    return 0;
}
