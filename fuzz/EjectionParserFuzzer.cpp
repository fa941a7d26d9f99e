// Feeds arbitrary text to the refusal parser: it never fails, keeps the whole
// text, and names an executable whenever it names a pid.
#include "service/EjectionParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vantrel::EjectionFailure failure = vantrel::EjectionParser::failure(text);
    if (failure.rawMessage != text) std::abort();
    if (failure.pid && !failure.executable) std::abort();
    if (failure.executable && (failure.executable->empty() || failure.executable->find('\n') != std::string::npos))
        std::abort();
    return 0;
}
