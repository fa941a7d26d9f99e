// Feeds arbitrary text to the reading of a desktop entry's Exec line, as
// the autostart entry's status reads it: split into words, field codes
// expanded, and the program it starts looked for (in this machine's own
// PATH and files). The same bytes as one word come back whole through the
// program's own quoting: as the argument of an Exec line it writes, and as
// a shell word.
#include "FuzzCheck.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/ExecProgram.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto written = desktop::shellWords(text)) {
        FUZZ_CHECK(!written->empty());
        for (const auto& word : *written) FUZZ_CHECK(word.size() <= text.size());
    }
    const std::string expanded =
        desktop::expandFieldCodes(text, std::string("Vantrel"), std::string("vantrel"), "/home/me/.config/autostart/v.desktop");
    if (const auto run = desktop::shellWords(expanded)) desktop::programStarted(*run);

    const auto asArgument = desktop::shellWords(desktop::expandFieldCodes(desktop::execArgument(text), {}, {}, ""));
    FUZZ_CHECK(asArgument && asArgument->size() == 1 && asArgument->front() == text);
    const auto asShellWord = desktop::shellWords(desktop::shellQuote(text));
    FUZZ_CHECK(asShellWord && asShellWord->size() == 1 && asShellWord->front() == text);
    return 0;
}
