#pragma once
#include "ports/SystemPorts.h"

namespace vantrel {

// The real adapters of this machine, made once for the life of the process.
const SystemPorts& linuxPorts();

}  // namespace vantrel
