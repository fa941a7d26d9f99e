#pragma once
// The one entry of the application module, looked up by name once loaded.
// Plain C types only: the program and the module each carry their own
// standard library.

#define VANTREL_APPLICATION_ENTRY "vantrel_application_main"

extern "C" {
// Runs the application with the program's own arguments. Returns 0 when a
// running copy took the launch; otherwise it ends the process itself with
// the application's exit status (workers may outlive the event loop).
__attribute__((visibility("default"))) int vantrel_application_main(int argc, char** argv);
using VantrelApplicationEntry = int (*)(int argc, char** argv);
}
