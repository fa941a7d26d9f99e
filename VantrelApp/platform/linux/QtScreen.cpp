/*
 * Gives the primary screen's usable height through Qt, or nothing when Qt reports no primary
 * screen.
 */
#include "platform/linux/QtScreen.h"

#include <QGuiApplication>
#include <QScreen>

namespace vantrel {

std::optional<double> QtScreen::visibleHeight() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    // The available geometry leaves out the areas the desktop reserves, such as panels and docks.
    return screen->availableGeometry().height();
}

}  // namespace vantrel
