/*
 * Gathers the panel's fonts, palette and colours, turns localized and UTF-8 strings into Qt
 * strings, and wraps the Qt text properties that would otherwise misread such text: tooltips,
 * button titles and object names. The colour helpers read the palette only through `isDark` (its
 * Window lightness) or its Active roles, so a widget drawn with `appearancePalette` gets colours
 * that match that palette. A tooltip's text as given is kept in a dynamic property, so
 * `toolTipText` returns it whatever form Qt was handed. The setters compare with the current value
 * and write only on a change.
 */
#include "views/ViewStyle.h"

#include "text/ShownName.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QVariant>
#include <QWidget>

namespace vantrel::views {
namespace {

// Holds the tooltip as the caller gave it, since the tooltip Qt keeps may be escaped rich text.
constexpr const char* plainToolTipProperty = "vantrelToolTip";

// Whether Qt shows `text` as a tooltip exactly as it is: no markup to
// guess at, no entity, no whitespace but single spaces between words.
bool showsAsPlainText(const QString& text) {
    // Examples: " a" fails here, "a  b" fails at its second space, "a\tb" at the tab, and "Eject
    // all" passes.
    if (text.trimmed() != text) return false;
    QChar previous;
    for (const QChar c : text) {
        if (c == QLatin1Char('<') || c == QLatin1Char('&') || c == QLatin1Char('>')) return false;
        // A space passes only when the character before it is not a space; any other whitespace,
        // such as a tab or a line feed, fails at once.
        if (c.isSpace() && (c != QLatin1Char(' ') || previous == QLatin1Char(' '))) return false;
        previous = c;
    }
    return true;
}

}  // namespace

// The size is set in pixels, not points, which is what makes one point one device-independent
// pixel; qRound turns 10.8 into 11 and 12.5 into 13.
QFont font(double points, QFont::Weight weight) {
    QFont result(QStringLiteral("DejaVu Sans"));
    result.setStyleHint(QFont::SansSerif);
    result.setPixelSize(qRound(points));
    result.setWeight(weight);
    return result;
}

QFont figureFont(double points, QFont::Weight weight) {
    // DejaVu Sans draws every digit at one width already.
    return font(points, weight);
}

// Active and Inactive get the same colours, so the panel looks the same when its window loses
// focus; Disabled sets only the roles below, and its other roles keep those of the
// default-constructed QPalette.
QPalette appearancePalette(bool dark) {
    QPalette p;
    const QColor window = dark ? QColor(40, 40, 43) : QColor(246, 246, 247);
    const QColor base = dark ? QColor(30, 30, 32) : QColor(255, 255, 255);
    const QColor text = dark ? QColor(255, 255, 255, 235) : QColor(0, 0, 0, 218);
    const QColor muted = dark ? QColor(235, 235, 245, 150) : QColor(60, 60, 67, 160);
    const QColor highlight = dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, dark ? QColor(64, 64, 68) : QColor(255, 255, 255));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Light, dark ? QColor(90, 90, 95) : QColor(255, 255, 255));
        p.setColor(group, QPalette::Midlight, dark ? QColor(70, 70, 75) : QColor(232, 232, 234));
        p.setColor(group, QPalette::Mid, dark ? QColor(58, 58, 62) : QColor(200, 200, 204));
        p.setColor(group, QPalette::Dark, dark ? QColor(20, 20, 22) : QColor(160, 160, 165));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
        p.setColor(group, QPalette::Link, highlight);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Button, dark ? QColor(54, 54, 58) : QColor(246, 246, 247));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dark ? QColor(235, 235, 245, 75) : QColor(60, 60, 67, 75));
    p.setColor(QPalette::Disabled, QPalette::Highlight, muted);
    return p;
}

// The Window colour of `appearancePalette(true)` has a lightness near 0.16 and that of
// `appearancePalette(false)` one near 0.97, so each falls on its own side of one half.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

QColor primary(const QPalette& palette) {
    QColor c = palette.color(QPalette::Active, QPalette::WindowText);
    // The palette's text colour is translucent; primary text is drawn fully opaque.
    c.setAlpha(255);
    return c;
}
QColor secondary(const QPalette& palette) {
    return isDark(palette) ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
}
QColor accent(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Highlight); }
QColor green(const QPalette& palette) { return isDark(palette) ? QColor(48, 209, 88) : QColor(40, 167, 69); }
QColor blue(const QPalette& palette) { return isDark(palette) ? QColor(10, 132, 255) : QColor(0, 122, 255); }
QColor orange(const QPalette& palette) { return isDark(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0); }
QColor controlBackground(const QPalette& palette) {
    return isDark(palette) ? QColor(30, 30, 32) : QColor(255, 255, 255);
}
QColor windowBackground(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Window); }

QColor amber(const QPalette& palette) {
    // In the dark appearance amber is the same colour as orange; in the light one it is a fixed
    // colour of its own.
    if (isDark(palette)) return orange(palette);
    return QColor::fromRgbF(0.72f, 0.39f, 0.015f, 1.0f);
}

QColor storageCritical(const QPalette& palette) {
    if (isDark(palette)) return QColor(255, 69, 58);
    return QColor::fromRgbF(0.76f, 0.16f, 0.14f, 1.0f);
}

QColor withOpacity(QColor colour, double opacity) {
    // Scales the colour's own alpha instead of replacing it: an alpha of 0.8 at opacity 0.5 gives
    // 0.4.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QString text(const std::string& key, const std::vector<L10nArgument>& arguments) {
    std::vector<L10nArgument> contained;
    contained.reserve(arguments.size());
    for (const L10nArgument& argument : arguments) {
        // Only the string alternative of an argument goes through `shownName`; any other kind is
        // copied unchanged, and the arguments keep their order.
        if (const auto* words = std::get_if<std::string>(&argument))
            contained.emplace_back(shownName(*words));
        else
            contained.push_back(argument);
    }
    return qt(L10n::text(key, contained));
}

QString shown(const std::string& name) { return qt(shownName(name)); }

// The length is passed explicitly, so exactly `size()` bytes are converted, an embedded NUL
// included, instead of stopping at the first NUL.
QString qt(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

void setToolTipText(QWidget* widget, const QString& text) {
    // The stored property alone is not enough: when the tooltip was set or cleared by other means,
    // the emptiness check makes the call write again.
    if (toolTipText(widget) == text && !widget->toolTip().isEmpty() == !text.isEmpty()) return;
    widget->setProperty(plainToolTipProperty, text);
    // Plain text wherever Qt would show it as it is: nothing in it that looks
    // like markup or an entity, and no whitespace that rich text would fold.
    if (showsAsPlainText(text)) {
        widget->setToolTip(text);
        return;
    }
    // Otherwise escaped rich text, so Qt shows the text literally instead of
    // guessing, with its spaces and line breaks kept; a carriage return
    // before a line feed is part of the one line break.
    QString shown = text;
    // Each CRLF becomes a single line feed, which the pre-wrap style then shows as one line break.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    widget->setToolTip(text.isEmpty() ? QString()
                                      : QStringLiteral("<qt><p style=\"white-space:pre-wrap\">") + shown.toHtmlEscaped() +
                                            QStringLiteral("</p></qt>"));
}

QString toolTipText(const QWidget* widget) { return widget->property(plainToolTipProperty).toString(); }

void setButtonText(QAbstractButton* button, const QString& text) {
    QString escaped = text;
    // Qt takes a single ampersand as a mnemonic marker and shows a doubled one literally: "R&D" is
    // stored as "R&&D", and `buttonText` turns it back.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (button->text() != escaped) button->setText(escaped);
}

QString buttonText(const QAbstractButton* button) {
    QString plain = button->text();
    plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return plain;
}

void setIdentifier(QWidget* widget, const QString& identifier) {
    if (widget->objectName() != identifier) widget->setObjectName(identifier);
}

}  // namespace vantrel::views
