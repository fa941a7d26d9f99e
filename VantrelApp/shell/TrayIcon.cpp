/*
 * Renders the tray glyph from one bundled SVG by swapping its two drawn colours for an ink's. It
 * wraps that rendering in an icon engine, so each size and pixel ratio a host asks for is drawn
 * afresh rather than scaled. `desktopIconReference` separately finds the installed icon, searching
 * the XDG data folders and then the folders beside the program.
 */
#include "shell/TrayIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <algorithm>

namespace vantrel::shell {
namespace {

// The colours the drawing is made with, replaced by the ink's.
constexpr char drawnOutline[] = "#1a1a1a";
// The dark-desktop ink reuses these two colours, so on a dark desktop the replacement leaves the
// drawing as it is.
constexpr char drawnGlyph[] = "#b4b4b4";

QByteArray drawing() {
    // Read once for the process. A missing resource gives an empty array, and the glyph image then
    // stays transparent.
    static const QByteArray svg = [] {
        QFile file(QStringLiteral(":/resources/vantrel-symbolic.svg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return svg;
}

QByteArray svgColour(const QColor& colour) {
    // A hex SVG colour carries no alpha, so a fully transparent colour becomes `none`. `HexRgb`
    // drops any other alpha.
    if (colour.alpha() == 0) return "none";
    return colour.name(QColor::HexRgb).toLatin1();
}

class GlyphEngine final : public QIconEngine {
public:
    GlyphEngine(TrayInk ink, QString name) : ink(std::move(ink)), name(std::move(name)) {}

    // Draws a square of the shorter side, centred and rendered in device pixels. For example, a
    // 24×32 rect at ratio 2 renders 48 pixels, shown as a 24 square 4 down.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        QImage image = trayGlyph(qRound(side * ratio), ink);
        image.setDevicePixelRatio(ratio);
        const QPointF corner(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->drawImage(QRectF(corner, QSizeF(side, side)), image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        const QSize pixels = size * scale;
        QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        const int side = std::min(pixels.width(), pixels.height());
        {
            QPainter painter(&canvas);
            painter.drawImage(QPoint((pixels.width() - side) / 2, (pixels.height() - side) / 2), trayGlyph(side, ink));
        }
        QPixmap result = QPixmap::fromImage(canvas);
        result.setDevicePixelRatio(scale);
        return result;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }
    QString iconName() override { return name; }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("vantrel-tray"); }
    QIconEngine* clone() const override { return new GlyphEngine(ink, name); }

private:
    TrayInk ink;
    QString name;
};

// The user folder comes first. A non-absolute XDG_DATA_HOME falls back to ~/.local/share, relative
// system entries are skipped, and an empty XDG_DATA_DIRS uses the usual defaults.
QStringList dataFolders() {
    QStringList folders;
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    folders << (home.startsWith('/') ? QString::fromLocal8Bit(home) : QDir::homePath() + "/.local/share");
    QByteArray system = qgetenv("XDG_DATA_DIRS");
    if (system.isEmpty()) system = "/usr/local/share:/usr/share";
    for (const QByteArray& folder : system.split(':'))
        if (folder.startsWith('/')) folders << QString::fromLocal8Bit(folder);
    return folders;
}

}  // namespace

// A published foreground wins and drops the outline. Otherwise the glyph is light with a dark
// outline on dark desktops, and the reverse on light ones.
TrayInk trayInk(bool darkDesktop, std::optional<QColor> trayForeground) {
    if (trayForeground) return {*trayForeground, QColor(Qt::transparent)};
    if (darkDesktop) return {QColor(drawnGlyph), QColor(drawnOutline)};
    return {QColor(0x26, 0x26, 0x26), QColor(0xa8, 0xa8, 0xa8)};
}

QImage trayGlyph(int pixels, const TrayInk& ink) {
    // At least one pixel per side, so a zero or negative request still gives a valid image.
    QImage image(std::max(pixels, 1), std::max(pixels, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QByteArray svg = drawing();
    // Plain text replacement, so only these exact lowercase strings in the file are recoloured.
    svg.replace(drawnOutline, svgColour(ink.outline)).replace(drawnGlyph, svgColour(ink.glyph));
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
    return image;
}

QIcon trayIcon(const TrayInk& ink, const QString& name) { return QIcon(new GlyphEngine(ink, name)); }

// Returns the bare name when a data folder holds it, so the desktop's own lookup finds it.
// Otherwise it returns the canonical path of a copy in ../share or beside the executable, and
// failing that the bare name.
QString desktopIconReference(const QString& name) {
    const QString relative = "/icons/hicolor/scalable/apps/" + name + ".svg";
    for (const QString& folder : dataFolders())
        if (QFileInfo::exists(folder + relative)) return name;
    const QString program = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {program + "/../share" + relative, program + relative}) {
        const QFileInfo file(candidate);
        if (file.isFile()) return file.canonicalFilePath();
    }
    return name;
}

}  // namespace vantrel::shell
