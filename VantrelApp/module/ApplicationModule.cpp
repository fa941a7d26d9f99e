// The application part of the program, loaded only when it runs as the
// application, so that the command-line modes never pay for the window system.
#include "module/ApplicationModule.h"

extern "C" int vantrel_application_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 1;
}
