#include "views/RedrawScheduler.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QCoreApplication>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vantrel::views {
namespace {

struct Counter : Observable {};

TEST(RedrawScheduler, ManyChangesInOneTurnDrawOnceAfterThem) {
    Counter model;
    int value = 0;
    std::vector<int> seen;
    RedrawScheduler scheduler(model, [&] { seen.push_back(value); });
    for (int i = 1; i <= 3; ++i) {
        model.willChange();
        value = i;
    }
    EXPECT_TRUE(seen.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<int>{3});
    model.willChange();
    value = 4;
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<int>{3, 4}));
}

TEST(TextLabel, LongTextWrapsWithinItsWidthAndStopsAtItsLines) {
    TextLabel label(font(17, QFont::DemiBold));
    label.setText(QString(300, QChar('W')));  // one word, no place to break
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
    label.setMaxLines(2);
    label.resize(200, label.heightForWidth(200));
    EXPECT_TRUE(label.isTruncated());
    const int line = QFontMetrics(label.font()).height();
    EXPECT_LE(label.heightForWidth(200), 2 * line + 1);
    label.setMaxLines(0);
    EXPECT_GT(label.heightForWidth(200), 5 * line);
}

TEST(ViewStyle, MarkupInTitlesAndTooltipsStaysText) {
    QPushButton button;
    setButtonText(&button, QStringLiteral("<b>A & B</b>"));
    EXPECT_EQ(buttonText(&button), QStringLiteral("<b>A & B</b>"));
    setToolTipText(&button, QStringLiteral("<b>x</b> &amp;"));
    EXPECT_EQ(toolTipText(&button), QStringLiteral("<b>x</b> &amp;"));
    EXPECT_TRUE(button.toolTip().contains(QStringLiteral("&lt;b&gt;")));
}

TEST(ViewStyle, WarningColoursFollowTheAppearance) {
    EXPECT_EQ(amber(appearancePalette(false)), QColor::fromRgbF(0.72f, 0.39f, 0.015f));
    EXPECT_EQ(amber(appearancePalette(true)), orange(appearancePalette(true)));
    EXPECT_EQ(storageCritical(appearancePalette(false)), QColor::fromRgbF(0.76f, 0.16f, 0.14f));
    EXPECT_NE(storageCritical(appearancePalette(true)), storageCritical(appearancePalette(false)));
}

}  // namespace
}  // namespace vantrel::views
