#include "FakePorts.h"

namespace vantrel::testing {

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

void FakeSystem::setExternalDisks(const std::vector<std::string>& disks) {
    std::string entries;
    for (const auto& d : disks) entries += "<dict><key>DeviceIdentifier</key><string>" + d + "</string></dict>";
    diskTools.listResult = CommandResult{0, plist("<dict><key>AllDisksAndPartitions</key><array>" + entries +
                                                  "</array></dict>"),
                                         "", false};
}

void FakeSystem::mount(const std::string& path, const std::string& bsd, const std::string& whole,
                       const std::string& name, std::uint64_t deviceNumber, std::int64_t total,
                       std::int64_t available) {
    volumes.paths.push_back(path);
    VolumeResources r;
    r.name = name;
    r.uuid = "UUID-" + bsd;
    r.totalBytes = total;
    r.availableBytes = available;
    r.readOnly = false;
    r.isLocal = true;
    volumes.resourcesByPath[path] = r;
    volumes.deviceNumbers[path] = deviceNumber;
    arbitration.volumeDisks[path] = bsd;
    arbitration.wholeDisks[bsd] = whole;
    arbitration.wholeDisks[whole] = whole;
}

}  // namespace vantrel::testing
