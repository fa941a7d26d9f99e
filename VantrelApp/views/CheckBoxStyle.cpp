/*
 * Draws check boxes through a proxy over Fusion that replaces only the check-box indicator and
 * passes every other primitive to Fusion. The indicator is a rounded box, filled with the accent
 * when checked or partly checked, otherwise filled with the control background and outlined in a
 * colour blended from the text and window colours. apply gives every box one shared instance, made
 * on first use and parented to the application so it lives and dies with it.
 */
#include "views/CheckBoxStyle.h"

#include "views/ViewStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace vantrel::views {

CheckBoxStyle::CheckBoxStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void CheckBoxStyle::apply(QCheckBox* box) {
    // One style for every check box, owned by the application.
    static CheckBoxStyle* shared = [] {
        auto* style = new CheckBoxStyle;
        // Parented to the application object, so it is deleted with it and not by any check box
        // that uses it.
        style->setParent(qApp);
        return style;
    }();
    box->setStyle(shared);
}

QColor CheckBoxStyle::border(const QPalette& palette) {
    // The primary text colour, four fifths laid on the window: well over 3:1
    // against it in both appearances, and still lighter than the title.
    const QColor ink = primary(palette);
    const QColor window = windowBackground(palette);
    // Each channel is 0.8 × ink + 0.2 × window; for example, ink 1.0 over window 0.2 gives 0.8 +
    // 0.04 = 0.84.
    const float a = 0.8f;
    return QColor::fromRgbF(ink.redF() * a + window.redF() * (1 - a), ink.greenF() * a + window.greenF() * (1 - a),
                            ink.blueF() * a + window.blueF() * (1 - a));
}

void CheckBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    // A partly checked box counts as on here, so it gets the same fill as a checked one, and the
    // mark below tells the two apart.
    const bool on = option->state & (State_On | State_NoChange);
    const QPalette& colours = option->palette;
    // Saved and restored so the antialiasing and pens set here do not reach what the base style
    // draws next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel on each side so the 1.5-wide border, stroked along the path's centre,
    // stays inside the option's rectangle.
    const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(box, 3, 3);
    const QColor fill = on ? (enabled ? accent(colours) : withOpacity(secondary(colours), 0.5)) : controlBackground(colours);
    painter->fillPath(shape, fill);
    if (!on) {
        painter->setPen(QPen(enabled ? border(colours) : withOpacity(border(colours), 0.5), 1.5));
        painter->drawPath(shape);
    }
    if (option->state & State_On) {
        QPainterPath mark;
        // The mark's points are fractions of the box, so the check scales with the indicator's
        // size.
        mark.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        mark.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.72);
        mark.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.30);
        painter->setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(mark);
    } else if (option->state & State_NoChange) {
        painter->setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                          QPointF(box.right() - box.width() * 0.25, box.center().y()));
    }
    painter->restore();
}

}  // namespace vantrel::views
