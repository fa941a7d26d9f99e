/*
 * Recognises desktop programs by process name and describes them in localised text. `find` looks
 * the name up in the fixed `known` table, and `isIndexer` tests the kind of the entry found.
 * `friendlyName` turns the kind into a localised text with the product name, or gives the product
 * name alone.
 */
#include "text/DesktopPrograms.h"

#include "text/L10n.h"

#include <array>
#include <string_view>

namespace vantrel::DesktopPrograms {
namespace {

enum class Kind { indexer, preview, files, fileAccess, diskService, displayServer, proper };

struct Known {
    std::string_view name;
    Kind kind;
    std::string_view shown;  // the product's own name, never translated
};

// Entries longer than 15 bytes can also be found by their first 15 bytes, as a cut command name;
// "tracker-miner-f" finds "tracker-miner-fs-3". An empty `shown` goes with the kinds whose text
// takes no name.
constexpr std::array<Known, 37> known{{
    {"tracker-miner-fs-3", Kind::indexer, "Tracker"},
    {"tracker-extract-3", Kind::indexer, "Tracker"},
    {"localsearch-3", Kind::indexer, "LocalSearch"},
    {"localsearch-extractor-3", Kind::indexer, "LocalSearch"},
    {"baloo_file", Kind::indexer, "Baloo"},
    {"baloo_file_extractor", Kind::indexer, "Baloo"},
    {"tumblerd", Kind::preview, "Tumbler"},
    {"org.gnome.NautilusPreviewer", Kind::preview, "Sushi"},
    {"gdk-pixbuf-thumbnailer", Kind::preview, "GdkPixbuf"},
    {"totem-video-thumbnailer", Kind::preview, "Totem"},
    {"evince-thumbnailer", Kind::preview, "Evince"},
    {"ffmpegthumbnailer", Kind::preview, "FFmpeg"},
    {"gnome-thumbnail-font", Kind::preview, "GNOME"},
    {"gsf-office-thumbnailer", Kind::preview, "GSF"},
    {"nautilus", Kind::files, ""},
    {"nemo", Kind::proper, "Nemo"},
    {"caja", Kind::proper, "Caja"},
    {"thunar", Kind::proper, "Thunar"},
    {"Thunar", Kind::proper, "Thunar"},
    {"dolphin", Kind::proper, "Dolphin"},
    {"pcmanfm", Kind::proper, "PCManFM"},
    {"pcmanfm-qt", Kind::proper, "PCManFM-Qt"},
    {"gvfsd", Kind::fileAccess, "GVfs"},
    {"gvfsd-fuse", Kind::fileAccess, "GVfs"},
    {"gvfsd-metadata", Kind::fileAccess, "GVfs"},
    {"gvfs-udisks2-volume-monitor", Kind::fileAccess, "GVfs"},
    {"kiod5", Kind::fileAccess, "KIO"},
    {"kiod6", Kind::fileAccess, "KIO"},
    {"udisksd", Kind::diskService, ""},
    {"Xorg", Kind::displayServer, "X.Org"},
    {"Xwayland", Kind::displayServer, "Xwayland"},
    {"gnome-shell", Kind::proper, "GNOME Shell"},
    {"plasmashell", Kind::proper, "KDE Plasma"},
    {"kwin_wayland", Kind::proper, "KWin"},
    {"kwin_x11", Kind::proper, "KWin"},
    {"xfdesktop", Kind::proper, "Xfce"},
    {"systemd", Kind::proper, "systemd"},
}};

// By the whole name, or by a command name the kernel cut at 15 bytes. The
// GVfs back ends (gvfsd-sftp, gvfsd-trash ...) are one family.
const Known* find(const std::string& name) {
    if (name.empty()) return nullptr;
    for (const auto& entry : known)
        if (entry.name == name) return &entry;
    // Only a name of exactly 15 bytes can be a cut one; shorter names must match whole.
    if (name.size() == 15)
        for (const auto& entry : known)
            if (entry.name.size() > 15 && entry.name.substr(0, 15) == name) return &entry;
    // Back ends with no entry of their own, such as "gvfsd-sftp", fall to the "gvfsd" entry. The
    // recursion ends there because that name matches whole. Those with entries, such as
    // "gvfsd-fuse", were matched above.
    if (name.rfind("gvfsd-", 0) == 0) return find("gvfsd");
    return nullptr;
}

}  // namespace

bool isIndexer(const std::string& name) {
    const Known* entry = find(name);
    return entry && entry->kind == Kind::indexer;
}

std::optional<std::string> friendlyName(const std::string& name) {
    const Known* entry = find(name);
    if (!entry) return std::nullopt;
    const std::string shown(entry->shown);
    switch (entry->kind) {
    case Kind::indexer: return L10n::text("desktop.indexer", {shown});
    case Kind::preview: return L10n::text("desktop.preview", {shown});
    case Kind::files: return L10n::text("desktop.files");
    case Kind::fileAccess: return L10n::text("desktop.fileAccess", {shown});
    case Kind::diskService: return L10n::text("desktop.diskService");
    case Kind::displayServer: return L10n::text("desktop.displayServer", {shown});
    case Kind::proper: break;
    }
    // A `proper` program is shown by its product name alone, untranslated; "dolphin" gives
    // "Dolphin".
    return shown;
}

}  // namespace vantrel::DesktopPrograms
