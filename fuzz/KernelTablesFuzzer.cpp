// Feeds arbitrary text to the readers of the kernel's tables that find the
// users of a drive that are no process: as /proc/swaps (no more swap files
// than lines after the heading) and as an overlay's options (no more layers
// than the separators allow). A name the kernel wrote with its escapes
// reads back as the name itself, on its own, as a layer and as a swap file.
#include "FuzzCheck.h"
#include "platform/linux/KernelTables.h"

#include <algorithm>
#include <cstdint>

namespace {

// As the kernel writes a name in its tables: the bytes that would split a
// field, a line, an option or a list of layers, and the backslash, as \ooo.
std::string escaped(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\' || c == ',' || c == ':') {
            const auto byte = static_cast<unsigned char>(c);
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto count = [&](char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); };

    const std::vector<std::string> swaps = kernel::swapFiles(text);
    FUZZ_CHECK(swaps.size() <= count('\n'));
    for (const auto& name : swaps) FUZZ_CHECK(name.size() < text.size());

    const std::vector<std::string> layers = kernel::overlayLayers(std::string(text));
    FUZZ_CHECK(layers.size() <= count(',') + count(':') + 1);
    for (const auto& layer : layers) FUZZ_CHECK(layer.size() < text.size());

    FUZZ_CHECK(kernel::unescapedOctal(text).size() <= text.size());
    const std::string written = escaped(text);
    FUZZ_CHECK(kernel::unescapedOctal(written) == text);
    for (const char* key : {"upperdir=", "workdir=", "lowerdir+=", "lowerdir="}) {
        const std::vector<std::string> named = kernel::overlayLayers(std::string("rw,") + key + written + ",index=off");
        FUZZ_CHECK(named.size() == 1 && named.front() == text);
    }
    const std::vector<std::string> listed = kernel::swapFiles("Filename\tType\tSize\tUsed\tPriority\n" + written +
                                                              "                               file\t\t4\t0\t-2\n");
    FUZZ_CHECK(listed.size() == 1 && listed.front() == text);
    return 0;
}
