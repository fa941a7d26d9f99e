/*
 * Entry point: passes the arguments to Launcher::main and returns its status unchanged.
 */
#include "Launcher.h"

int main(int argc, char** argv) { return vantrel::Launcher::main(argc, argv); }
