#pragma once
// Building blocks of the sample drives shown in preview mode and in snapshots.

#include "records/Drive.h"

#include <cstdint>
#include <string>

namespace vantrel::PreviewSamples {

// A sample volume mounted at "/Volumes/<name>".
MountedVolume volume(const std::string& name, const std::string& bsdName, const std::string& uuid,
                     std::uint64_t deviceNumber, std::int64_t total, std::int64_t available);
// A drive with that one volume, as large as it.
Drive drive(const std::string& bsdName, const std::string& name, const char* kind, MountedVolume volume);

}  // namespace vantrel::PreviewSamples
