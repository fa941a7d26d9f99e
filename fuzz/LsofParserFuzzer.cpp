// Feeds arbitrary bytes to the open-file parser. Beyond not crashing, no file
// may be reported that lies on none of the volumes, and the order must hold. The
// same bytes, taken as a name, must survive lsof's escaping and the decoding
// unchanged wherever lsof's writing is unambiguous (no caret) and they can be
// a name (no NUL), and decoding never lengthens a text.
#include "service/LsofParser.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    static const std::vector<std::string> mounts = {"/Volumes/Data", "/media/me/Caf\xC3\xA9/", "/media/me/^A\\x41\n"};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A file system of its own, where some of the readings of a caret exist.
    const LsofParser::PathExists exists = [](const std::string& path) { return path.size() % 3 == 0; };
    const std::vector<OpenFile> files = LsofParser::parse(bytes, mounts, exists);
    for (size_t i = 0; i < files.size(); ++i) {
        const OpenFile& f = files[i];
        bool onAVolume = false;
        for (const auto& mount : mounts) onAVolume = onAVolume || LsofParser::isWithin(f.path, mount);
        if (!onAVolume) std::abort();
        if (f.pid <= 0 || f.descriptor.empty() || f.processIdentity) std::abort();
        if (i > 0 && !files[i - 1].writable() && f.writable()) std::abort();
    }

    if (LsofParser::decodeName(bytes).size() > bytes.size()) std::abort();
    const bool unambiguousName = bytes.find_first_of(std::string_view("^\0", 2)) == std::string_view::npos;
    if (unambiguousName && LsofParser::decodeName(LsofParser::encodeName(bytes)) != bytes) std::abort();
    return 0;
}
