#pragma once
#include <optional>

namespace vantrel {

// The main screen.
class Screen {
public:
    virtual ~Screen() = default;
    // Its height in points without the menu bar, panels and docks; nothing
    // when there is no screen.
    virtual std::optional<double> visibleHeight() const = 0;
};

}  // namespace vantrel
