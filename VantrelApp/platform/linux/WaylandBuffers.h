#pragma once
// The panel is drawn by Qt Widgets into shared memory; it never opens an
// OpenGL window. Qt's Wayland platform nevertheless sets up its EGL client
// buffers as soon as a window shows, which maps EGL, Mesa's software
// renderer and LLVM into the process: about 50 MB resident for nothing
// drawn differently. `drawWithSharedMemoryOnly` (before the application
// object is made) names no such integration, so none is loaded; a choice
// made in the environment (QT_WAYLAND_CLIENT_BUFFER_INTEGRATION) is kept.

namespace vantrel {

void drawWithSharedMemoryOnly();

// Installed after the application object: Qt's two warnings that the
// integration was not loaded, which say only what was asked for, are not
// passed on; every other message is.
void quietSharedMemoryChoice();

}  // namespace vantrel
