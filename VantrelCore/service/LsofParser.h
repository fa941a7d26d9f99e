#pragma once
#include "records/OpenFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::LsofParser {

// The open files in lsof's NUL-separated field output (-F0pcufatns) that lie
// on one of `mountPaths`, sorted: files open for writing first, then regular
// files, then by pid, then by path. Outputs of several runs may be
// concatenated. Never fails: what cannot be read is left out.
std::vector<OpenFile> parse(std::string_view data, const std::vector<std::string>& mountPaths);

// Whether `path` lies on the volume mounted at `mountPath` (the mount point
// itself included). Canonically equivalent texts count as equal.
bool isWithin(std::string_view path, std::string_view mountPath);

}  // namespace vantrel::LsofParser
