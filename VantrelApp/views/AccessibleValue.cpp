#include "views/AccessibleValue.h"

#include "views/ButtonLook.h"
#include "views/ViewStyle.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEvent>
#include <QHash>
#include <QVariant>
#include <QWidget>

namespace vantrel::views {
namespace {

constexpr const char* valueProperty = "vantrelAccessibleValue";
constexpr const char* leafProperty = "vantrelAccessibleLeaf";
constexpr const char* roleProperty = "vantrelAccessibleRole";
constexpr const char* hiddenProperty = "vantrelAccessibleHidden";
constexpr const char* expandedProperty = "vantrelAccessibleExpanded";
constexpr const char* busyProperty = "vantrelAccessibleBusy";
constexpr const char* checkedProperty = "vantrelAccessibleChecked";
constexpr const char* toggleProperty = "vantrelAccessibleToggle";

bool hasOwnProperties(const QWidget* widget) {
    for (const char* name : {valueProperty, leafProperty, roleProperty, expandedProperty, busyProperty, checkedProperty})
        if (widget->property(name).isValid()) return true;
    return false;
}

// The panel's widgets and the plain containers between them; Qt's own
// controls keep Qt's interfaces.
bool isPanelClass(const char* className) {
    const QLatin1StringView name(className);
    return name.startsWith(QLatin1StringView("vantrel::")) || name == QLatin1StringView("QWidget") ||
           name == QLatin1StringView("QAbstractButton");
}

bool isLabelClass(const QWidget* widget) {
    return widget->inherits("vantrel::views::TextLabel") || widget->inherits("vantrel::views::IconLabel");
}

class PanelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PanelAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    // Decided at each question: the interface may be made before the widget is fully set up.
    QAccessible::Role role() const override {
        const QVariant role = widget()->property(roleProperty);
        if (role.isValid()) return static_cast<QAccessible::Role>(role.toInt());
        if (qobject_cast<QAbstractButton*>(widget())) return QAccessible::Button;
        if (widget()->isWindow()) return QAccessible::Window;
        if (isLabelClass(widget()) || widget()->property(valueProperty).isValid()) return QAccessible::StaticText;
        return QAccessible::Client;
    }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Value:
            return widget()->property(valueProperty).toString();
        case QAccessible::Name: {
            QString name = widget()->accessibleName();
            if (!name.isEmpty()) return name;
            if (auto* button = qobject_cast<QAbstractButton*>(widget())) return buttonText(button);
            if (widget()->isWindow()) return widget()->windowTitle();
            return {};
        }
        case QAccessible::Description: {
            // The tooltip as the text it is, never the markup it is shown
            // with, and not when it only says the name again.
            const QString description = widget()->accessibleDescription();
            if (!description.isEmpty()) return description;
            const QString tip = toolTipText(widget());
            return tip == text(QAccessible::Name) ? QString() : tip;
        }
        case QAccessible::Help:
        case QAccessible::Accelerator:
            return {};
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const QVariant expanded = widget()->property(expandedProperty);
        if (expanded.isValid()) {
            state.expandable = true;
            state.expanded = expanded.toBool();
            state.collapsed = !expanded.toBool();
        }
        if (widget()->property(busyProperty).toBool()) state.busy = true;
        if (!isAvailable(*widget())) state.disabled = true;
        const QVariant checked = widget()->property(checkedProperty);
        if (checked.isValid()) {
            state.checkable = true;
            state.checked = checked.toBool();
        }
        return state;
    }

    int childCount() const override { return static_cast<int>(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = shownChildren();
        if (index < 0 || index >= children.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return static_cast<int>(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton*>(widget()) && isAvailable(*widget())) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        if (button && name == pressAction() && isAvailable(*button)) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface && offersText()) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The Text interface: what a label, heading or alert says, read-only.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString all = content();
        if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
        startOffset = std::clamp(startOffset, 0, endOffset);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(content().size()); }
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    bool isLeaf() const { return widget()->property(leafProperty).toBool(); }

    bool offersText() const {
        switch (role()) {
        case QAccessible::StaticText:
        case QAccessible::Heading:
        case QAccessible::AlertMessage:
            return true;
        default:
            return false;
        }
    }

    // A value (a volume's free space) is what the element says; otherwise its name.
    QString content() const {
        const QString value = widget()->property(valueProperty).toString();
        return value.isEmpty() ? text(QAccessible::Name) : value;
    }

    QList<QWidget*> shownChildren() const {
        QList<QWidget*> children;
        if (isLeaf()) return children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isWindow() && !child->property(hiddenProperty).toBool()) children.append(child);
        }
        return children;
    }
};

QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // Asked for each class from the most derived up: decided once, for the object's own class.
    const char* own = object->metaObject()->className();
    if (className != QLatin1StringView(own)) return nullptr;
    if (hasOwnProperties(widget) || isPanelClass(own)) return new PanelAccessible(widget);
    return nullptr;
}

// Tells readers that a widget became visible or hidden; Qt itself only says "showing".
class VisibilityAnnouncer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType() && QAccessible::isActive())
            announceVisibility(static_cast<QWidget*>(watched), type == QEvent::Show);
        return false;
    }
};

// Makes the widget's interface one of ours. Qt may have made a plain one
// already (a button's title change announces itself); that one is dropped
// while the widget is still being set up.
void adopt(QWidget* widget) {
    installAccessibility();
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && !dynamic_cast<PanelAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

// Announces a state change that Qt's AT-SPI bridge (Qt 6.4) does not pass
// on: visible, expanded, collapsed, busy. The signal goes out on the
// bridge's own connection to the accessibility bus, for the object path the
// bridge gives the widget, so a reader takes it as the application's own.
bool listening = true;

const QString objectPrefix = QStringLiteral("/org/a11y/atspi/accessible");

// The widget a path of the bridge stands for, or none.
QWidget* widgetAtPath(const QString& path) {
    if (!path.startsWith(objectPrefix + QLatin1Char('/'))) return nullptr;
    bool number = false;
    const auto id = path.mid(objectPrefix.size() + 1).toUInt(&number);
    if (!number) return nullptr;
    QAccessibleInterface* element = QAccessible::accessibleInterface(id);
    return element ? qobject_cast<QWidget*>(element->object()) : nullptr;
}

// Qt 6.4's bridge has no toggle button: a checkable button goes out as a
// push button, and a reader never says "pressed". The bridge's handler of
// the accessible objects is wrapped, so the role of the widgets marked as
// toggles is answered here and everything else by the bridge.
class ToggleRoles : public QDBusVirtualObject {
public:
    explicit ToggleRoles(QDBusVirtualObject* bridge) : QDBusVirtualObject(bridge), bridge(bridge) {}

    QString introspect(const QString& path) const override { return bridge->introspect(path); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == QLatin1StringView("org.a11y.atspi.Accessible")) {
            const QString member = message.member();
            const bool role = member == QLatin1StringView("GetRole");
            const bool roleName = member == QLatin1StringView("GetRoleName") ||
                                  member == QLatin1StringView("GetLocalizedRoleName");
            if (role || roleName) {
                QWidget* widget = widgetAtPath(message.path());
                if (widget && widget->property(toggleProperty).toBool()) {
                    constexpr uint toggleButton = 62;  // ATSPI_ROLE_TOGGLE_BUTTON
                    QDBusMessage reply = message.createReply(
                        role ? QVariant::fromValue(toggleButton) : QVariant(QStringLiteral("toggle button")));
                    return connection.send(reply);
                }
            }
        }
        return bridge->handleMessage(message, connection);
    }

private:
    QDBusVirtualObject* bridge;
};

// Puts the wrapper in place once the bridge has registered its handler.
void wrapBridge() {
    QDBusConnection bus(QStringLiteral("a11y"));
    if (!bus.isConnected()) return;
    QObject* registered = bus.objectRegisteredAt(objectPrefix);
    auto* handler = qobject_cast<QDBusVirtualObject*>(registered);
    if (!handler || dynamic_cast<ToggleRoles*>(handler)) return;
    bus.unregisterObject(objectPrefix);
    auto* wrapper = new ToggleRoles(handler);
    if (!bus.registerVirtualObject(objectPrefix, wrapper, QDBusConnection::SubPath)) {
        delete wrapper;
        bus.registerVirtualObject(objectPrefix, handler, QDBusConnection::SubPath);
    }
}

// Qt tells of a new name or description each time one is set, also when
// it is the same: the panel sets them at every redraw, and a reader
// flooded with such news drops the announcements among them. Only real
// changes go on to the bridge.
QHash<const QObject*, std::pair<QString, QString>>& knownTexts() {
    static QHash<const QObject*, std::pair<QString, QString>> texts;
    return texts;
}

void passOnChanges(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    QObject* object = event->object();
    if (object && (type == QAccessible::NameChanged || type == QAccessible::DescriptionChanged)) {
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            if (!knownTexts().contains(object))
                QObject::connect(object, &QObject::destroyed, [object] { knownTexts().remove(object); });
            auto& known = knownTexts()[object];
            QString& last = type == QAccessible::NameChanged ? known.first : known.second;
            const QString now = type == QAccessible::NameChanged ? widget->accessibleName() : widget->accessibleDescription();
            if (now == last) return;
            last = now;
        }
    }
    // Qt's own way to the bridge, for this one event.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(passOnChanges);
}

// The bridge registers its handler right after it turns accessibility on.
class BridgeWatch : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active) QMetaObject::invokeMethod(qApp, [] { wrapBridge(); }, Qt::QueuedConnection);
    }
};

void announceToReaders(QWidget* widget, const char* state, bool on) {
    if (!QAccessible::isActive() || !listening) return;
    const QDBusConnection bus(QStringLiteral("a11y"));
    if (!bus.isConnected()) return;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    if (!element) return;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(element));
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    signal << QString::fromLatin1(state) << (on ? 1 : 0) << 0 << QVariant::fromValue(QDBusVariant(0))
           << QVariantMap();
    bus.send(signal);
}

void announceState(QWidget* widget, void (*mark)(QAccessible::State&)) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    mark(changed);
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

// Sets a state property; true when it changed from an earlier value.
bool setState(QWidget* widget, const char* name, bool on) {
    const QVariant previous = widget->property(name);
    if (previous.isValid() && previous.toBool() == on) return false;
    widget->setProperty(name, on);
    if (!previous.isValid()) adopt(widget);
    return previous.isValid();
}

}  // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installEventFilter(new VisibilityAnnouncer(application));
        QAccessible::installUpdateHandler(passOnChanges);
        static BridgeWatch watch;
        QAccessible::installActivationObserver(&watch);
        if (QAccessible::isActive()) QMetaObject::invokeMethod(qApp, [] { wrapBridge(); }, Qt::QueuedConnection);
        return true;
    }();
    (void)installed;
}

void setAccessibleValue(QWidget* widget, const QString& value) {
    const QVariant previous = widget->property(valueProperty);
    if (previous.isValid() && previous.toString() == value) return;
    widget->setProperty(valueProperty, value);
    if (!previous.isValid()) adopt(widget);
    if (previous.isValid() && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, value);
        QAccessible::updateAccessibility(&event);
        QAccessibleTextUpdateEvent text(widget, 0, previous.toString(), value);
        QAccessible::updateAccessibility(&text);
    }
}

QString accessibleValue(const QWidget* widget) { return widget->property(valueProperty).toString(); }

void setAccessibleLeaf(QWidget* widget) {
    if (widget->property(leafProperty).toBool()) return;
    widget->setProperty(leafProperty, true);
    adopt(widget);
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    if (widget->property(roleProperty).toInt() == static_cast<int>(role)) return;
    widget->setProperty(roleProperty, static_cast<int>(role));
    adopt(widget);
}

void setAccessibleHidden(QWidget* widget) { widget->setProperty(hiddenProperty, true); }

void setAccessibleExpanded(QWidget* widget, bool expanded) {
    if (!setState(widget, expandedProperty, expanded)) return;
    announceToReaders(widget, "expanded", expanded);
    announceToReaders(widget, "collapsed", !expanded);
}

void setAccessibleBusy(QWidget* widget, bool busy) {
    if (!setState(widget, busyProperty, busy)) return;
    announceToReaders(widget, "busy", busy);
}

void setAccessibleToggle(QWidget* widget, bool checked) {
    widget->setProperty(toggleProperty, true);
    setAccessibleChecked(widget, checked);
}

void setAccessibleChecked(QWidget* widget, bool checked) {
    if (!setState(widget, checkedProperty, checked)) return;
    announceState(widget, [](QAccessible::State& state) { state.checked = true; });
}

void announceAvailability(QWidget* widget) {
    announceState(widget, [](QAccessible::State& state) { state.disabled = true; });
}

void announceVisibility(QWidget* widget, bool visible) { announceToReaders(widget, "visible", visible); }

void setReadersListening(bool on) {
    listening = on;
}

bool readersListening() { return listening; }

QWidget* makeAnnouncer(QWidget* parent) {
    auto* announcer = new QWidget(parent);
    announcer->setObjectName(QStringLiteral("announcer"));
    announcer->setFocusPolicy(Qt::NoFocus);
    announcer->hide();
    setAccessibleRole(announcer, QAccessible::Notification);
    return announcer;
}

void announce(QWidget* announcer, const QString& text) {
    if (text.isEmpty()) return;
    announcer->setAccessibleName(text);
    announceToReaders(announcer, "showing", true);
}

void announceAlert(QWidget* widget) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

}  // namespace vantrel::views
