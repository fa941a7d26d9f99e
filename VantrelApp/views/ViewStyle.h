#pragma once
// The panel's visual vocabulary: sizes are in points, one point being one
// device-independent pixel; colours follow the appearance (light or dark)
// of the palette they are asked with, so a change of appearance needs no
// new widgets, only a new look-up.

#include "text/L10n.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <string>
#include <vector>

class QAbstractButton;
class QWidget;

namespace vantrel::views {

// A font of the panel's family at `points`.
QFont font(double points, QFont::Weight weight = QFont::Normal);
// The same, with digits of equal width.
QFont figureFont(double points, QFont::Weight weight = QFont::Normal);

// The palette of an appearance; the panel draws with it in both modes.
QPalette appearancePalette(bool dark);
bool isDark(const QPalette& palette);

// Colours of the appearance the palette belongs to.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor accent(const QPalette& palette);
QColor green(const QPalette& palette);
QColor blue(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor controlBackground(const QPalette& palette);
QColor windowBackground(const QPalette& palette);
// Warnings.
QColor amber(const QPalette& palette);
// A nearly full volume.
QColor storageCritical(const QPalette& palette);
QColor withOpacity(QColor colour, double opacity);

// Texts of the string table, as Qt strings; every string argument is put in
// as `shownName` gives it, so a name cannot reorder the sentence or itself.
QString text(const std::string& key, const std::vector<L10nArgument>& arguments = {});
QString qt(const std::string& utf8);
// A name a drive or a process brings (or a text holding one), as `shownName` gives it.
QString shown(const std::string& name);

// A tooltip shown as the plain text it is, markup included; `toolTipText`
// reads it back.
void setToolTipText(QWidget* widget, const QString& text);
QString toolTipText(const QWidget* widget);
// A button title shown as it is: an ampersand is not a shortcut marker.
void setButtonText(QAbstractButton* button, const QString& text);
QString buttonText(const QAbstractButton* button);
// An accessibility identifier, which is the widget's object name.
void setIdentifier(QWidget* widget, const QString& identifier);

}  // namespace vantrel::views
