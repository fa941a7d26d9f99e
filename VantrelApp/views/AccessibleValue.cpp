#include "views/AccessibleValue.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace vantrel::views {
namespace {

constexpr const char* valueProperty = "vantrelAccessibleValue";
constexpr const char* leafProperty = "vantrelAccessibleLeaf";

class ValueAccessible : public QAccessibleWidget {
public:
    explicit ValueAccessible(QWidget* widget)
        : QAccessibleWidget(widget, qobject_cast<QAbstractButton*>(widget) ? QAccessible::Button
                                                                            : QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return widget()->property(valueProperty).toString();
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
                QString title = button->text();
                title.replace(QStringLiteral("&&"), QStringLiteral("&"));
                return title;
            }
        }
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return isLeaf() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return isLeaf() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return isLeaf() ? -1 : QAccessibleWidget::indexOfChild(child);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton*>(widget()) && widget()->isEnabled()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        if (button && name == pressAction() && button->isEnabled()) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    bool isLeaf() const { return widget()->property(leafProperty).toBool(); }
};

QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (!widget->property(valueProperty).isValid() && !widget->property(leafProperty).isValid()) return nullptr;
    return new ValueAccessible(widget);
}

// Makes the widget's interface one of ours. Qt may have made a plain one
// already (a button's title change announces itself); that one is dropped
// while the widget is still being set up.
void adopt(QWidget* widget) {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && !dynamic_cast<ValueAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

}  // namespace

void setAccessibleValue(QWidget* widget, const QString& value) {
    const QVariant previous = widget->property(valueProperty);
    if (previous.isValid() && previous.toString() == value) return;
    widget->setProperty(valueProperty, value);
    if (!previous.isValid()) adopt(widget);
    if (previous.isValid() && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

QString accessibleValue(const QWidget* widget) { return widget->property(valueProperty).toString(); }

void setAccessibleLeaf(QWidget* widget) {
    if (widget->property(leafProperty).toBool()) return;
    widget->setProperty(leafProperty, true);
    adopt(widget);
}

}  // namespace vantrel::views
