#include "views/Symbols.h"
#include "Skips.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmapCache>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <cmath>
#include <set>

namespace vantrel::views {
namespace {

// Every symbol the panel draws; each must come with the program, since a
// desktop's icon theme may have none of them.
const std::set<std::string> panelSymbols{
    "arrow.clockwise", "arrow.left", "arrow.up.forward", "arrow.up.right",
    "checkmark.circle.fill", "checkmark.shield", "clock", "doc",
    "eject.fill", "exclamationmark.circle", "exclamationmark.circle.fill", "exclamationmark.triangle",
    "externaldrive.fill", "folder", "gearshape", "magnifyingglass",
    "minus", "play.rectangle", "plus", "rectangle.on.rectangle",
    "sdcard", "sdcard.fill", "slider.horizontal.3", "stop.circle",
    "trash", "xmark", "xmark.circle",
};

struct Coverage {
    int opaque = 0;
    int halfCovered = 0;
    int transparent = 0;
};

Coverage coverage(const QImage& image) {
    Coverage result;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            result.opaque += alpha == 255;
            result.halfCovered += alpha >= 128;
            result.transparent += alpha == 0;
        }
    }
    return result;
}

// With no icon theme to be found, the program's own drawings are what is drawn.
class BundledSymbols : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        themePaths = QIcon::themeSearchPaths();
        fallbackPaths = QIcon::fallbackSearchPaths();
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        QPixmapCache::clear();
    }
    static void TearDownTestSuite() {
        QIcon::setThemeSearchPaths(themePaths);
        QIcon::setFallbackSearchPaths(fallbackPaths);
        QPixmapCache::clear();
    }
    static inline QStringList themePaths;
    static inline QStringList fallbackPaths;
};

TEST_F(BundledSymbols, EverySymbolHasADrawingAndEveryDrawingIsNamed) {
    for (const std::string& symbol : panelSymbols) EXPECT_TRUE(Symbols::isBundled(symbol)) << symbol;
    // Only icons of the same meaning stand in for a drawing.
    EXPECT_EQ(Symbols::freedesktopName("eject.fill"), QStringLiteral("media-eject"));
    EXPECT_TRUE(Symbols::freedesktopName("arrow.up.forward").isEmpty());
    EXPECT_FALSE(Symbols::isBundled("no.such.symbol"));
    EXPECT_TRUE(Symbols::freedesktopName("no.such.symbol").isEmpty());
    // A drawing nobody names is dead weight or a misspelt name.
    for (const QString& file : QDir(QStringLiteral(":/views/symbols")).entryList(QDir::Files)) {
        ASSERT_TRUE(file.endsWith(QStringLiteral(".svg"))) << file.toStdString();
        EXPECT_TRUE(panelSymbols.count(file.chopped(4).toStdString())) << file.toStdString();
    }
}

TEST_F(BundledSymbols, DrawingsShowAtTheSmallestAndLargestSizes) {
    struct Case {
        double points;
        qreal ratio;
        bool needsOpaque;  // a thin line at 14 pixels covers no pixel fully
    };
    const Case cases[] = {{14, 1, false}, {14, 2, true}, {43, 1, true}};
    for (const std::string& symbol : panelSymbols) {
        for (const Case& c : cases) {
            const QImage image = Symbols::pixmap(symbol, c.points, Qt::black, c.ratio).toImage();
            const int side = static_cast<int>(std::lround(c.points * c.ratio));
            SCOPED_TRACE(symbol + " at " + std::to_string(side) + " pixels");
            ASSERT_EQ(image.size(), QSize(side, side));
            const Coverage seen = coverage(image);
            EXPECT_GT(seen.halfCovered, 0);
            if (c.needsOpaque) {
                EXPECT_GT(seen.opaque, 0);
            }
            EXPECT_GT(seen.transparent, side);
        }
    }
}

TEST_F(BundledSymbols, TintIsExactlyTheColourAskedFor) {
    // Light and dark ink one after the other: a cached drawing of one colour
    // must never come back for the other.
    const QColor colours[] = {QColor(200, 40, 90), QColor(255, 255, 255), QColor(0, 0, 0)};
    for (const std::string& symbol : panelSymbols) {
        for (const QColor& colour : colours) {
            const QImage image = Symbols::pixmap(symbol, 43, colour, 1).toImage().convertToFormat(QImage::Format_ARGB32);
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    if (qAlpha(pixel) == 255) {
                        ++opaque;
                        ASSERT_EQ(QColor(pixel), colour) << symbol << " at " << x << "," << y;
                    } else if (qAlpha(pixel) >= 64) {
                        // Edges carry the same colour, only less of it.
                        ASSERT_NEAR(qRed(pixel), colour.red(), 4) << symbol;
                        ASSERT_NEAR(qGreen(pixel), colour.green(), 4) << symbol;
                        ASSERT_NEAR(qBlue(pixel), colour.blue(), 4) << symbol;
                    }
                }
            }
            EXPECT_GT(opaque, 0) << symbol;
        }
    }
}

// Where the desktop's theme has the icon, it is drawn in the same single colour.
TEST(ThemedSymbols, ThemeIconsAreTintedToOneColour) {
    const QString name = Symbols::freedesktopName("eject.fill") + QStringLiteral("-symbolic");
    const QString desktopTheme = QIcon::themeName();
    const QStringList desktopPaths = QIcon::themeSearchPaths();
    const auto restore = [&] {
        QIcon::setThemeSearchPaths(desktopPaths);
        QIcon::setThemeName(desktopTheme);
        QPixmapCache::clear();
    };
    // Off screen no desktop names a theme or where themes live; take the common one if it is installed.
    if (QIcon::fromTheme(name).isNull()) {
        QIcon::setThemeSearchPaths(
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    if (QIcon::fromTheme(name).isNull()) {
        restore();
        VANTREL_SKIP() << "no installed icon theme has " << name.toStdString();
    }
    QPixmapCache::clear();
    const QColor colour(30, 120, 220);
    const QImage themed = Symbols::pixmap("eject.fill", 43, colour, 1).toImage().convertToFormat(QImage::Format_ARGB32);
    restore();
    int opaque = 0;
    for (int y = 0; y < themed.height(); ++y) {
        for (int x = 0; x < themed.width(); ++x) {
            if (qAlpha(themed.pixel(x, y)) != 255) continue;
            ++opaque;
            ASSERT_EQ(QColor(themed.pixel(x, y)), colour);
        }
    }
    EXPECT_GT(opaque, 0);
    EXPECT_GT(coverage(themed).transparent, 0);
}

}  // namespace
}  // namespace vantrel::views
