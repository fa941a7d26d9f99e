#pragma once
// Accessibility beyond a widget's name: a value read out after the name
// ("Expanded", a volume's free space), and widgets that read as one element
// whose children are not announced on their own.

#include <QString>

class QWidget;

namespace vantrel::views {

// The text assistive technologies read as the widget's value.
void setAccessibleValue(QWidget* widget, const QString& value);
QString accessibleValue(const QWidget* widget);
// The widget is one element: its children are hidden from accessibility.
void setAccessibleLeaf(QWidget* widget);

}  // namespace vantrel::views
