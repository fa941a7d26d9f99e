/*
 * Sets the Wayland client buffer integration variable to a name no plugin has, but only when the
 * environment has not set it, and remembers doing so. A message handler installed later drops Qt's
 * two resulting warnings. It hands every other message to the handler installed before it, or to
 * Qt's default output.
 */
#include "platform/linux/WaylandBuffers.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace vantrel {
namespace {

constexpr const char* integrationVariable = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
// No integration has this name: Qt then loads none and windows use shared memory.
constexpr const char* noIntegration = "none";

bool chosenHere = false;
QtMessageHandler passOn = nullptr;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool expected = type == QtWarningMsg && context.category &&
                          qstrcmp(context.category, "qt.qpa.wayland") == 0 &&
                          (message.startsWith(QLatin1StringView("Failed to load client buffer integration")) ||
                           message.startsWith(QLatin1StringView("Available client buffer integrations")));
    if (expected) return;
    if (passOn) passOn(type, context, message);
    else qt_message_output(type, context, message);
}

}  // namespace

void drawWithSharedMemoryOnly() {
    // A value already in the environment, even an empty one, is left alone. chosenHere then stays
    // false, so the warnings that value causes are shown.
    if (qEnvironmentVariableIsSet(integrationVariable)) return;
    qputenv(integrationVariable, noIntegration);
    chosenHere = true;
}

void quietSharedMemoryChoice() {
    if (!chosenHere) return;
    passOn = qInstallMessageHandler(filter);
}

}  // namespace vantrel
