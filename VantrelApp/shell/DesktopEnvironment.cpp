/*
 * Builds the model's environment from the parts this object owns, swapping in a screen with no
 * visible height when it runs off screen.
 */
#include "shell/DesktopEnvironment.h"

#include "platform/linux/LinuxPorts.h"

namespace vantrel::shell {
namespace {

class NoScreen final : public Screen {
public:
    std::optional<double> visibleHeight() const override { return std::nullopt; }
};

}  // namespace

DesktopEnvironment::DesktopEnvironment(QObject* mainContext, bool offscreen)
    : executor(mainContext), operations(linuxPorts(), &announcer) {
    if (offscreen) noScreen = std::make_unique<NoScreen>();
}

ModelEnvironment DesktopEnvironment::modelEnvironment() {
    // The cast gives both branches of the conditional the same type, the base `Screen`.
    const Screen& shown = noScreen ? *noScreen : static_cast<const Screen&>(screen);
    return ModelEnvironment{Runtime{executor, clock, workers}, operations, linuxPorts(), workspace, shown, defaults};
}

}  // namespace vantrel::shell
