#pragma once
// Shared pieces of the card, storage and diagnosis view tests: a model with
// fakes, and ways to read what a view shows.

#include "ModelFixture.h"
#include "views/ViewStyle.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QWidget>

namespace vantrel::testing {

// Whether `widget` would be seen when `root` is.
inline bool shows(const QWidget* widget, const QWidget* root) { return widget->isVisibleTo(root); }

// What assistive technologies read for `widget`.
inline QString accessible(QWidget* widget, QAccessible::Text kind) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element ? element->text(kind) : QStringLiteral("<no interface>");
}

inline QString key(const std::string& name, const std::vector<L10nArgument>& arguments = {}) {
    return views::text(name, arguments);
}

// Shows `widget` off screen at `width`, laid out as the panel does, and lets
// deferred work run.
inline void layOut(QWidget* widget, int width) {
    widget->resize(width, widget->heightForWidth(width));
    widget->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    widget->resize(width, widget->heightForWidth(width));
}

// The right edge of every visible descendant, in `root`'s coordinates.
inline int widestExtent(QWidget* root) {
    int right = root->width();
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(root)) continue;
        right = std::max(right, child->mapTo(root, QPoint(child->width(), 0)).x());
    }
    return right;
}

class ViewFixture : public ModelFixture {
protected:
    const QPalette light = views::appearancePalette(false);
    const QPalette dark = views::appearancePalette(true);
};

}  // namespace vantrel::testing

// Texts in failure messages as text.
static inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
