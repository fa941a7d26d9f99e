#pragma once
#include "records/Drive.h"
#include "catalog/PropertyList.h"
#include "ports/SystemPorts.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vantrel {

// Device identifier -> the whole disks under which the disk tool lists it.
using RootMap = std::map<std::string, std::set<std::string>>;

namespace DiskCatalog {

// The external drives with their mounted volumes, in file-manager order.
// Throws VantrelError ("drive.identificationUnavailable", "drive.listUnavailable"),
// PropertyListError, or the launch error of the disk tool.
std::vector<Drive> list(const SystemPorts& ports);

RootMap externalRoots(PlistNode plist);

bool isRemovableSDCard(const std::string& protocolName, bool removable, bool ejectable);

// The freshly listed drive with the same id; else "drive.removedOrChanged".
Drive validate(const SystemPorts& ports, const Drive& drive);

// The first drive with a volume mounted exactly where `path` leads: the
// mount the system reaches by it (VolumeSource::lookUp), or, where the system
// cannot tell or nothing is there, the path's text made absolute and
// standardised; else "drive.notMounted".
Drive containing(const SystemPorts& ports, const std::string& path);

// What is left of `drive` after a refused ejection: the listed drive with the
// same whole disk whose volumes all belong to `drive`; else
// "drive.changedDuringEjection".
Drive remainingVolumes(const SystemPorts& ports, const Drive& drive);

// Absolute, with "." and ".." resolved and no trailing slash.
std::string standardisedPath(const std::string& path);

}  // namespace DiskCatalog
}  // namespace vantrel
