#pragma once
#include <cstdio>

namespace vantrel {

struct SystemPorts;

// `vantrel --watch`: the drive list, then one line per event (WatchEvents),
// on `out`, until SIGINT or SIGTERM, or until the reader closes its end.
// Woken only by the mount table, udev, an ejection's news and the open-file
// passes (every few seconds while a drive is listed).
namespace WatchMode {
int run(const SystemPorts& ports, int out, std::FILE* err);
}

}  // namespace vantrel
