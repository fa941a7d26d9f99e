// vantrel-open-files MOUNT: the administrator's open-file scan of one drive,
// the only program the polkit action of the scan runs (ScanHelper).
#include "platform/linux/LinuxPorts.h"
#include "platform/linux/ScanHelper.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const vantrel::ScanHelper::Outcome outcome = vantrel::ScanHelper::run(arguments, vantrel::linuxPorts());
    std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
    std::fputs(outcome.error.c_str(), stderr);
    if (std::fflush(stdout) != 0) return vantrel::ScanHelper::outputFailed;
    return outcome.status;
}
