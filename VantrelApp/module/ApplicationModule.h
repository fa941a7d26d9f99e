#pragma once
// The one entry of the application module, looked up by name once loaded.
// Plain C types only: the program and the module each carry their own
// standard library.

#define VANTREL_APPLICATION_ENTRY "vantrel_application_main"

extern "C" {
// Runs the application with the program's own arguments; returns the exit status.
__attribute__((visibility("default"))) int vantrel_application_main(int argc, char** argv);
using VantrelApplicationEntry = int (*)(int argc, char** argv);
}
