#pragma once
// Accessibility beyond a widget's name: the role a screen reader announces
// (a heading, a group, an alert, a list), a value read out after the name
// ("Expanded", a volume's free space), states (expanded, busy), decorative
// widgets left out, and widgets that read as one element whose children are
// not announced on their own.
//
// The panel's own widgets (and the plain containers between them) all get
// one interface of ours: it never reads a tooltip's markup as a description,
// offers the Text interface on labels, headings and alerts, and leaves
// hidden-from-accessibility children out of the tree. Qt's own controls
// (push buttons, check boxes) keep Qt's interfaces.

#include <QAccessible>
#include <QString>

class QWidget;

namespace vantrel::views {

// Installs the panel's interfaces; call before the first widget is made.
void installAccessibility();

// The text assistive technologies read as the widget's value.
void setAccessibleValue(QWidget* widget, const QString& value);
QString accessibleValue(const QWidget* widget);
// The widget is one element: its children are hidden from accessibility.
void setAccessibleLeaf(QWidget* widget);
// The role announced for the widget.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);
// Left out of the tree: a decorative symbol, a divider.
void setAccessibleHidden(QWidget* widget);
// A disclosure: expandable, and expanded or collapsed; the change is announced.
void setAccessibleExpanded(QWidget* widget, bool expanded);
// Busy (a card while its drive ejects); the change is announced.
void setAccessibleBusy(QWidget* widget, bool busy);
// A toggle: checkable, and checked or not; the change is announced.
void setAccessibleChecked(QWidget* widget, bool checked);
// A toggle button (a reader says "pressed" or "not pressed"), checked or not.
void setAccessibleToggle(QWidget* widget, bool checked);

// Announces that the widget's availability (enabled or the panel's own
// unavailable mark, ButtonLook.h) may have changed.
void announceAvailability(QWidget* widget);

// Tells a reader that is already running that `widget` and what it holds
// became visible (or hidden): Qt announces only the showing state, and a
// reader that met the widget while it was hidden would keep it invisible.
void announceVisibility(QWidget* widget, bool visible);
// An alert's text is announced as it appears.
void announceAlert(QWidget* widget);

// Whether a screen reader is there to hear the panel's changes (the
// desktop's switch). While none is, the program's own announcements and
// state changes are not sent; Qt's are, and the tree can always be read.
// On until told otherwise.
void setReadersListening(bool listening);
bool readersListening();

// A place that speaks: `announce` has a running screen reader say `text`
// once, without the focus moving, as a notification that shows (what Orca
// speaks of a change nobody asked to look at). Made hidden, inside `parent`.
QWidget* makeAnnouncer(QWidget* parent);
void announce(QWidget* announcer, const QString& text);

}  // namespace vantrel::views
