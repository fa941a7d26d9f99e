// Feeds arbitrary text to the readers of the kernel's write-back figures, as
// a disk's stat file, as /proc/meminfo and as a backing device's stats. A
// figure is read only from a text that holds it, whole; appending lines to
// a table never changes a figure already found in it, and the figure of a
// stat line is its seventh number in bytes, whatever follows on the line.
#include "FuzzCheck.h"
#include "platform/linux/WriteCounterTables.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto written = kernel::writtenBytes(text)) {
        FUZZ_CHECK(*written % 512 == 0);
        FUZZ_CHECK(text.size() >= 13);  // seven numbers and six blanks at least
    }
    const auto system = kernel::systemPendingBytes(text);
    const auto device = kernel::devicePendingBytes(text);
    if (system) FUZZ_CHECK(*system % 1024 == 0);
    if (device) FUZZ_CHECK(*device % 1024 == 0);

    // Lines after a table's own keep its figures as they were.
    const std::string longer = std::string(text) + "\nDirty: 7 kB\nWriteback: 9 kB\nBdiReclaimable: 1 kB\nBdiWriteback: 2 kB\n";
    if (system) FUZZ_CHECK(kernel::systemPendingBytes(longer) == system);
    if (device) FUZZ_CHECK(kernel::devicePendingBytes(longer) == device);

    // A word put in as the seventh field of a stat line reads back only as
    // the number it is; any other word spoils the line.
    const std::string line = "1 2 3 4 5 6 " + std::string(text) + " 8 9 10 11\n";
    const auto seventh = kernel::writtenBytes(line);
    bool digits = !text.empty(), word = !text.empty();
    for (const char c : text) {
        digits = digits && c >= '0' && c <= '9';
        word = word && c != ' ' && c != '\t' && c != '\n';
    }
    if (digits && text.size() <= 15) FUZZ_CHECK(seventh && *seventh == std::stoull(std::string(text)) * 512);
    if (word && !digits) FUZZ_CHECK(!seventh);
    return 0;
}
