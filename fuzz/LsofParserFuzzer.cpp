// Feeds arbitrary bytes to the open-file parser. Beyond not crashing, no file
// may be reported that lies on neither volume, and the order must hold.
#include "service/LsofParser.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    static const std::vector<std::string> mounts = {"/Volumes/Data", "/media/me/Caf\xC3\xA9/"};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<OpenFile> files = LsofParser::parse(bytes, mounts);
    for (size_t i = 0; i < files.size(); ++i) {
        const OpenFile& f = files[i];
        if (!LsofParser::isWithin(f.path, mounts[0]) && !LsofParser::isWithin(f.path, mounts[1])) std::abort();
        if (f.pid <= 0 || f.descriptor.empty() || f.processIdentity) std::abort();
        if (i > 0 && !files[i - 1].writable() && f.writable()) std::abort();
    }
    return 0;
}
