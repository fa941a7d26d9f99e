#pragma once
// Drives, open files and diagnoses for tests and benchmarks of the model.

#include "records/Drive.h"
#include "records/Diagnosis.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::testing {

// A drive with one volume per name, mounted under /Volumes/.
Drive makeDrive(const std::string& bsdName, const std::vector<std::string>& volumeNames, std::int64_t total = 1000,
                std::int64_t available = 400);

// One open file, with an identity, of process `pid`.
OpenFile openFile(std::int32_t pid, const std::string& path, const std::string& access = "r",
                  const std::string& type = "REG");

Diagnosis refusalBy(std::int32_t pid, std::vector<OpenFile> files = {});
Diagnosis scanFinding(std::vector<OpenFile> files, bool complete = true);

}  // namespace vantrel::testing
