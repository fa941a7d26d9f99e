#pragma once
// The tray icon: an eject glyph that reads on any bar. Hosts that recolour
// symbolic icons to their bar (KDE, GNOME's AppIndicator extension) get the
// theme name `vantrel-symbolic`; hosts that draw the program's pixels (XEmbed
// trays, swaybar) get a light glyph inside a dark outline on a dark desktop
// and the reverse on a light one, so either keeps its shape on a black and
// on a white bar. A tray that publishes its own foreground colour gets a
// plain glyph in that colour.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

namespace vantrel::shell {

struct TrayInk {
    QColor glyph;
    QColor outline;  // fully transparent: no outline
};

TrayInk trayInk(bool darkDesktop, std::optional<QColor> trayForeground);

// The glyph in `ink`, `pixels` square.
QImage trayGlyph(int pixels, const TrayInk& ink);

// The icon for the tray: the glyph at every size asked for, named `name`.
QIcon trayIcon(const TrayInk& ink, const QString& name);

// How the desktop (a tray host, a notification server) can find the program's
// icon `name`: the name itself where a freedesktop icon folder has it, else
// the full path of the copy beside the program (a build that was not
// installed, or an installation outside the desktop's data folders).
QString desktopIconReference(const QString& name);

}  // namespace vantrel::shell
