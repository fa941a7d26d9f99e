// Child widgets kept in step with records by key: kept, made, moved and
// discarded, and a discarded child that is still handling its own click.

#include "views/ChildList.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::testing {
namespace {

// A record as the list sees it: key is what a child is matched by, and it may repeat (see the
// AKeyTwice cases); text is what the child shows.
struct Item {
    std::string key;
    std::string text;
};

// Keeps a copy of the record it last showed, so the list can read a child's record back through
// shown() and tests can compare keys and texts.
class ItemButton : public QPushButton {
public:
    ItemButton(const Item& item, QWidget* parent) : QPushButton(parent), item(item) { display(item); }
    void sync(const Item& next) {
        item = next;
        display(next);
    }
    const Item& shown() const { return item; }

private:
    void display(const Item& next) { setText(QString::fromStdString(next.text)); }
    Item item;
};

// The host owns the column layout as its Qt parent; made and updated count calls to the factory
// and the updater. The host is shown in SetUp so that isVisible on a child means shown now.
class ChildListTest : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    QVBoxLayout* column = new QVBoxLayout(host.get());
    int made = 0;
    int updated = 0;

    void SetUp() override { host->show(); }

    // Passes the key member, shown() as the way to read a child's record, a factory that counts
    // and parents each new button to the host, and an updater that counts and re-displays a kept
    // one.
    void sync(const std::vector<Item>& items) {
        views::syncChildren<ItemButton>(
            *column, items, &Item::key, &ItemButton::shown,
            [this](const Item& item) {
                ++made;
                return new ItemButton(item, host.get());
            },
            [this](ItemButton& button, const Item& item) {
                ++updated;
                button.sync(item);
            });
    }
    std::vector<ItemButton*> children() const { return views::childWidgets<ItemButton>(*column); }
    // Runs deletions already posted with deleteLater, so QPointers to discarded children turn null
    // without starting an event loop.
    static void deleteDiscarded() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

struct ListCase {
    const char* name;
    std::vector<Item> before;
    std::vector<Item> after;
    // For each record after: whether its child is the one its key had before.
    std::vector<bool> kept;
};
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ChildLists : public ChildListTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ChildLists, KeepMakeMoveAndDiscardByKey) {
    const ListCase& c = GetParam();
    sync(c.before);
    // A multimap because one key may have had two children; QPointer so a child deleted later
    // reads as null, not dangling.
    std::multimap<std::string, QPointer<ItemButton>> before;
    for (ItemButton* child : children()) before.emplace(child->shown().key, child);
    // Only the second sync is counted.
    made = updated = 0;

    sync(c.after);
    const auto after = children();
    ASSERT_EQ(after.size(), c.after.size());
    int expectedKept = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(column->indexOf(after[i]), static_cast<int>(i));
        EXPECT_EQ(after[i]->shown().key, c.after[i].key);
        EXPECT_EQ(after[i]->text().toStdString(), c.after[i].text) << "a kept child shows the new contents";
        EXPECT_TRUE(after[i]->isVisible()) << "shown at once, not at the layout's next turn";
        const auto range = before.equal_range(c.after[i].key);
        bool wasThere = false;
        // Kept means one of the children the key had before is this very object. For
        // AKeyTwiceGetsTwoChildren, the first "a" reuses the old child and the second is made:
        // kept is {true, false}.
        for (auto it = range.first; it != range.second; ++it) wasThere = wasThere || it->second == after[i];
        EXPECT_EQ(wasThere, c.kept[i]);
        expectedKept += c.kept[i] ? 1 : 0;
    }
    // Each kept child is updated once and every other record gets a new child: for
    // AddedInTheMiddle, 3 records with 2 kept give made = 1.
    EXPECT_EQ(updated, expectedKept);
    EXPECT_EQ(made, static_cast<int>(c.after.size()) - expectedKept);

    // The others are out of sight and of the host now, and gone once the loop turns.
    std::vector<QPointer<ItemButton>> discarded;
    for (const auto& [key, child] : before)
        if (std::find(after.begin(), after.end(), child.data()) == after.end()) discarded.push_back(child);
    // For AKeyTwiceThenOnce, 2 children before with 1 kept leaves 1 discarded.
    EXPECT_EQ(discarded.size(), c.before.size() - static_cast<std::size_t>(expectedKept));
    for (const auto& child : discarded) {
        // A discarded child must still exist here: hidden and unparented, but deleted only once
        // deferred deletions run.
        ASSERT_TRUE(child);
        EXPECT_TRUE(child->isHidden());
        EXPECT_EQ(child->parent(), nullptr);
    }
    deleteDiscarded();
    for (const auto& child : discarded) EXPECT_TRUE(child.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Views, ChildLists,
    ::testing::Values(
        ListCase{"FromNothing", {}, {{"a", "A"}, {"b", "B"}}, {false, false}},
        ListCase{"AddedAtTheEnd", {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {true, true, false}},
        ListCase{"AddedInTheMiddle", {{"a", "A"}, {"c", "C"}}, {{"a", "A"}, {"b", "B"}, {"c", "C"}},
                 {true, false, true}},
        ListCase{"Removed", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"a", "A"}, {"c", "C"}}, {true, true}},
        ListCase{"AllRemoved", {{"a", "A"}, {"b", "B"}}, {}, {}},
        ListCase{"Reordered", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"c", "C"}, {"a", "A"}, {"b", "B"}},
                 {true, true, true}},
        ListCase{"SameKeyNewContents", {{"a", "A"}, {"b", "B"}}, {{"b", "B2"}, {"a", "A2"}}, {true, true}},
        ListCase{"ReplacedUnderAnotherKey", {{"a", "A"}}, {{"x", "A"}}, {false}},
        ListCase{"AKeyTwiceGetsTwoChildren", {{"a", "A"}}, {{"a", "A1"}, {"a", "A2"}}, {true, false}},
        ListCase{"AKeyTwiceThenOnce", {{"a", "A1"}, {"a", "A2"}}, {{"a", "A"}}, {true}}),
    [](const auto& info) { return std::string(info.param.name); });

// The handler of a child's own click re-syncs without that child; deleting it at once would
// destroy the signal's sender while it is still emitting.
TEST_F(ChildListTest, AChildRemovedByItsOwnClickLivesUntilTheClickIsHandled) {
    sync({{"a", "A"}, {"b", "B"}});
    QPointer<ItemButton> clicked = children()[0];
    bool aliveInHandler = false;
    QObject::connect(clicked, &QAbstractButton::clicked, host.get(), [&] {
        sync({{"b", "B"}});
        // Still the sender of this very signal: out of the list, not yet deleted.
        aliveInHandler = !clicked.isNull() && clicked->isHidden() && column->indexOf(clicked) < 0;
    });
    clicked->click();
    EXPECT_TRUE(aliveInHandler);
    ASSERT_EQ(children().size(), 1u);
    EXPECT_EQ(children()[0]->shown().key, "b");
    // Once deferred deletions run, the clicked child is gone.
    deleteDiscarded();
    EXPECT_TRUE(clicked.isNull());
}

}  // namespace
}  // namespace vantrel::testing
