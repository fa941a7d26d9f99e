#pragma once
#include "records/OpenFile.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::LsofParser {

// The open files in lsof's NUL-separated field output (-F0pcufatns) that lie
// on one of `mountPaths`, sorted: files open for writing first, then regular
// files, then by pid, then by path (in composed form). Outputs of several
// runs may be concatenated. Paths and command names come back as the real
// bytes, lsof's escapes undone (by lsof's own reading where a caret could
// be read two ways). Never fails: what cannot be read is left out.
std::vector<OpenFile> parse(std::string_view data, const std::vector<std::string>& mountPaths);

// Whether something exists at `path` (a link itself counts).
using PathExists = std::function<bool(const std::string& path)>;

// The same, where `exists` stands for the file system: a caret lsof wrote
// below a mount point could be the name's own or a control character, and
// the reading that names an existing file is taken when lsof's own does not.
std::vector<OpenFile> parse(std::string_view data, const std::vector<std::string>& mountPaths,
                            const PathExists& exists);

// The same for output whose every file was found on the drive by what it
// is rather than by its name: a file reached through a bind mount elsewhere,
// a subvolume mounted outside the media folders, another mount namespace, or
// the drive's device node. Names on `mountPaths` are read as above; every
// other name is kept in lsof's reading.
std::vector<OpenFile> parseFound(std::string_view data, const std::vector<std::string>& mountPaths,
                                 const PathExists& exists);

// Whether `path` lies on the volume mounted at `mountPath` (the mount point
// itself included). The bytes decide; only when they differ do canonically
// equivalent texts count as equal, and never for invalid UTF-8.
bool isWithin(std::string_view path, std::string_view mountPath);

// A name as lsof writes it in the C locale: "\\" for a backslash, "\n" "\t"
// "\r" "\b" "\f", "^A" to "^_" for the other control characters, "\xNN" for
// bytes from 0x7f up. Everything else, a caret too, stays as it is.
std::string encodeName(std::string_view bytes);

// The bytes of a name lsof wrote. A caret is not escaped by lsof, so "^"
// followed by one of "A-Z[\]^_" is read as the control character, as lsof
// writes it, unless what follows then cannot be lsof's output (see the
// definition); text that is no escape is kept as it is.
std::string decodeName(std::string_view field);

}  // namespace vantrel::LsofParser
