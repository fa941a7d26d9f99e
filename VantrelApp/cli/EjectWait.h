#pragma once
#include "runtime/Clock.h"

#include <cstdio>
#include <optional>
#include <string>

namespace vantrel {

struct SystemPorts;

// `vantrel --eject MOUNT --wait[=SECONDS]`: ejects the drive at MOUNT, and
// while it is held, tries again by the application's wait-and-eject rules
// (AppModel::waitForEjection) until it is free or `limit` has passed (none:
// as long as it takes). A line on `err` after each refusal says what holds
// it and how long is left. EJECTED and 0, or the last refusal and 2, as
// --eject without waiting; 1 on an error, or when the drive went meanwhile.
namespace EjectWait {
int run(const SystemPorts& ports, const std::string& mount, std::optional<Clock::Duration> limit, std::FILE* out,
        std::FILE* err);
}

}  // namespace vantrel
