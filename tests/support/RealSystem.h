#pragma once
// The real program and the real system's state, for tests on real drives.
#include "commands/CommandResult.h"

#include <string>
#include <vector>

namespace vantrel::testing {

// Runs the vantrel program built beside the tests.
CommandResult runVantrel(const std::vector<std::string>& arguments);

// Whether anything is mounted at `path` in this mount namespace.
bool isMounted(const std::string& path);

// Whether loop device `loopName` ("loop3") is attached to an image.
bool isAttached(const std::string& loopName);

}  // namespace vantrel::testing
