#pragma once
#include "ports/Screen.h"

namespace vantrel {

// The primary screen as Qt knows it; its available area leaves out panels and docks.
class QtScreen final : public Screen {
public:
    std::optional<double> visibleHeight() const override;
};

}  // namespace vantrel
