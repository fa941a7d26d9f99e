/*
 * Turns symbol names into tinted pixmaps. shape draws a symbol in black at a given pixel size:
 * from the icon theme when themeNames maps the symbol, trying the symbolic icon first, and
 * otherwise from a bundled SVG resource. pixmap then recolours that shape and keeps the result in
 * QPixmapCache under the name, the pixel size and the colour. SymbolView paints one such pixmap
 * centred in its frame.
 */
#include "views/Symbols.h"

#include "views/AccessibleValue.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>
#include <map>

namespace vantrel::views {
namespace {

// Each symbol and the freedesktop icon that means the same. Symbols without
// an icon of the same meaning (a diagonal arrow, a stop sign in a circle)
// are always drawn from the program's own drawings.
const std::map<std::string, const char*>& themeNames() {
    // A function-local static, built once on first use.
    static const std::map<std::string, const char*> names{
        {"eject.fill", "media-eject"},
        {"arrow.left", "go-previous"},
        {"arrow.clockwise", "view-refresh"},
        {"gearshape", "preferences-system"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"checkmark.circle.fill", "emblem-ok"},
        {"checkmark.shield", "security-high"},
        {"xmark", "window-close"},
        {"xmark.circle", "process-stop"},
        {"sdcard", "media-flash"},
        {"sdcard.fill", "media-flash"},
        {"externaldrive.fill", "drive-removable-media"},
        {"doc", "text-x-generic"},
        {"minus", "list-remove"},
        {"plus", "list-add"},
        {"folder", "folder"},
        {"trash", "user-trash"},
        {"magnifyingglass", "system-search"},
    };
    return names;
}

QString bundledPath(const std::string& symbol) {
    // For example, "folder" gives ":/views/symbols/folder.svg".
    return QStringLiteral(":/views/symbols/") + QString::fromStdString(symbol) + QStringLiteral(".svg");
}

// The symbol's shape, in black, at `pixels`.
QImage shape(const std::string& symbol, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QString name = Symbols::freedesktopName(symbol);
    // Symbols with no entry skip the theme and go straight to the bundled drawing.
    if (!name.isEmpty()) {
        // Symbolic icons are drawn in one colour, as the panel wants them.
        QIcon themed = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
        // Falls back to the full-colour icon when the theme has no symbolic one; the tint in
        // pixmap flattens it to one colour anyway.
        if (themed.isNull()) themed = QIcon::fromTheme(name);
        if (!themed.isNull()) {
            QPainter painter(&image);
            themed.paint(&painter, QRect(0, 0, pixels, pixels));
            return image;
        }
    }
    QSvgRenderer renderer(bundledPath(symbol));
    // With no valid SVG either, the image stays transparent, and the tinted pixmap is blank.
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    return image;
}

}  // namespace

namespace Symbols {

QString freedesktopName(const std::string& symbol) {
    const auto& names = themeNames();
    const auto found = names.find(symbol);
    return found == names.end() ? QString() : QString::fromLatin1(found->second);
}

bool isBundled(const std::string& symbol) { return QFile::exists(bundledPath(symbol)); }

QPixmap pixmap(const std::string& symbol, double points, const QColor& colour, qreal ratio) {
    // The pixel size is never below 1. For example, 13 points at ratio 1.5 gives 19.5, which
    // rounds to 20.
    const int pixels = std::max(1, static_cast<int>(std::lround(points * ratio)));
    // The colour goes into the key as hex RGBA, so each tint of a symbol is cached on its own.
    const QString key = QStringLiteral("vantrel-symbol:%1:%2:%3").arg(QString::fromStdString(symbol)).arg(pixels).arg(colour.rgba(), 0, 16);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QImage image = shape(symbol, pixels);
    {
        // The painter is scoped so that it ends before the image is converted to a pixmap.
        QPainter painter(&image);
        // SourceIn keeps each pixel's alpha from the shape and replaces its colour, so the icon
        // reads like text in that colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    QPixmap result = QPixmap::fromImage(image);
    // The logical size becomes pixels divided by ratio, which lets callers centre the pixmap in
    // points.
    result.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon icon(const std::string& symbol, double points, const QColor& colour) {
    QIcon result;
    // Holds a 1x and a 2x rendering, so the icon can pick the one for the screen.
    for (qreal ratio : {1.0, 2.0}) result.addPixmap(pixmap(symbol, points, colour, ratio));
    return result;
}

}  // namespace Symbols

SymbolView::SymbolView(const std::string& symbol, double points, QWidget* parent)
    : QWidget(parent), name(symbol), points(points) {
    // By default the frame is the symbol's size rounded up: 13.5 points gives a 14×14 frame.
    const int side = static_cast<int>(std::ceil(points));
    frame = QSize(side, side);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Symbols go with a text that says the same: a screen reader passes them by.
    setAccessibleHidden(this);
}

void SymbolView::setSymbol(const std::string& symbol) {
    // An unchanged name causes no repaint.
    if (symbol == name) return;
    name = symbol;
    update();
}

void SymbolView::setColour(const QColor& colour) {
    if (colour == tint) return;
    tint = colour;
    update();
}

void SymbolView::setFrame(QSize size) {
    frame = size;
    // updateGeometry makes the layout ask for the new size hint.
    updateGeometry();
}

QSize SymbolView::sizeHint() const { return frame; }

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a valid tint, the symbol takes the palette's text colour.
    const QColor colour = tint.isValid() ? tint : palette().color(QPalette::WindowText);
    const QPixmap image = Symbols::pixmap(name, points, colour, devicePixelRatioF());
    const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), image);
}

}  // namespace vantrel::views
