#pragma once

namespace vantrel {

class AdministratorShell;
class DiskArbitration;
class DiskTools;
class VolumeSource;

// The platform services the core works through. The program passes the
// adapters of its platform; tests pass fakes.
struct SystemPorts {
    const DiskTools& diskTools;
    const DiskArbitration& arbitration;
    const VolumeSource& volumes;
    const AdministratorShell& administrator;
};

}  // namespace vantrel
