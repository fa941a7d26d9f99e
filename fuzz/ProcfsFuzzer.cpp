// Feeds arbitrary text to the readers of a process's files in /proc, as the
// walk reads them. As a maps file: each line is visited at most once, its
// path a piece of that very line without its padding, and a line read alone
// reads as it does within the file. As a stat file: no crash, whatever the
// name in parentheses holds.
#include "FuzzCheck.h"
#include "platform/linux/ProcfsWalk.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    size_t visits = 0;
    std::string_view rest = text;  // the lines not yet visited
    procfs::forEachMapLine(text, [&](const procfs::MapLine& map) {
        ++visits;
        FUZZ_CHECK(fuzz::within(map.path, rest));
        FUZZ_CHECK(map.path.find('\n') == std::string_view::npos);
        FUZZ_CHECK(map.path.empty() || map.path.front() != ' ');
        if (map.path.empty()) return;
        // The line the path ends, read on its own.
        const size_t end = static_cast<size_t>(map.path.data() - text.data()) + map.path.size();
        const size_t newline = text.rfind('\n', static_cast<size_t>(map.path.data() - text.data()));
        const size_t start = newline == std::string_view::npos ? 0 : newline + 1;
        procfs::MapLine alone;
        FUZZ_CHECK(procfs::parseMapLine(text.substr(start, end - start), alone));
        FUZZ_CHECK(alone.start == map.start && alone.end == map.end && alone.device == map.device &&
                   alone.inode == map.inode && alone.path == map.path);
        rest = text.substr(end);
    });
    FUZZ_CHECK(visits <= lines);

    procfs::isKernelThreadStat(text);
    return 0;
}
