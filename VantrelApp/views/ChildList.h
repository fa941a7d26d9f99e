#pragma once
// Child widgets kept in step with a list of records: one child per record,
// found again by the record's key, so whatever the child holds of its own (an
// open confirmation, say) outlives a redraw.

#include <QBoxLayout>
#include <QWidget>
#include <functional>
#include <map>
#include <type_traits>
#include <vector>

namespace vantrel::views {

// The widgets of type Child in `layout`, in its order.
template <typename Child>
std::vector<Child*> childWidgets(const QLayout& layout) {
    std::vector<Child*> children;
    for (int i = 0; i < layout.count(); ++i)
        if (auto* child = dynamic_cast<Child*>(layout.itemAt(i)->widget())) children.push_back(child);
    return children;
}

// Takes `child` out of `layout` and out of sight, and deletes it once the
// event loop has it again: it may be the sender of the click that caused
// this redraw.
inline void discardChild(QLayout& layout, QWidget* child) {
    layout.removeWidget(child);
    child->hide();
    child->setParent(nullptr);
    child->deleteLater();
}

// Makes the children of type Child at the start of `layout` stand for
// `records`, in their order. A child is matched by `key(record)` against
// `key(shown(child))`, where `shown` gives the record a child was made or
// last updated with. A matched child gets `update(child, record)`; a record
// without one gets `make(record)` (a new child of the layout's widget); a
// child without a record is discarded.
template <typename Child, typename Records, typename Key, typename Shown, typename Make, typename Update>
void syncChildren(QBoxLayout& layout, const Records& records, Key key, Shown shown, Make make, Update update) {
    using Record = typename Records::value_type;
    using KeyType = std::decay_t<std::invoke_result_t<Key&, const Record&>>;
    // A key may stand twice; each record takes one child.
    std::multimap<KeyType, Child*> existing;
    for (Child* child : childWidgets<Child>(layout))
        existing.emplace(std::invoke(key, std::invoke(shown, *child)), child);

    int index = 0;
    for (const auto& record : records) {
        Child* child = nullptr;
        const auto found = existing.find(std::invoke(key, record));
        if (found != existing.end()) {
            child = found->second;
            existing.erase(found);
            update(*child, record);
        } else {
            child = make(record);
        }
        if (layout.indexOf(child) != index) {
            layout.removeWidget(child);
            layout.insertWidget(index, child);
        }
        // Shown now rather than at the layout's next turn, unless it hid itself.
        if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
        ++index;
    }
    for (auto& [unused, child] : existing) discardChild(layout, child);
}

}  // namespace vantrel::views
