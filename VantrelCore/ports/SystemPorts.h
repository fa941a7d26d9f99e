#pragma once

namespace vantrel {

class AdministratorShell;
class DiskArbitration;
class DiskTools;
class IndexingTools;
class LoginItems;
class OpenFileTools;
class PreviewServices;
class ProcessTable;
class VolumeSource;
class WriteCounters;

// The platform services the core works through. The program passes the
// adapters of its platform; tests pass fakes.
struct SystemPorts {
    const DiskTools& diskTools;
    const DiskArbitration& arbitration;
    const VolumeSource& volumes;
    const AdministratorShell& administrator;
    const OpenFileTools& openFiles;
    const ProcessTable& processes;
    const LoginItems& loginItems;
    const IndexingTools& indexing;
    const PreviewServices& previewServices;
    const WriteCounters& writeCounters;
};

}  // namespace vantrel
