// Feeds arbitrary text to the reading of what the administrator's search
// answers, as the core reads it: the scan helper's answer, or lsof's fields
// in base64. An answer it reads, written again, reads the same (what the
// diagnosis shows of it: the fields, the uses, what limited the search);
// base64 never decodes to more than three bytes for four symbols, and the
// same bytes encoded decode back whole.
#include "FuzzCheck.h"
#include "service/OpenFileScan.h"

#include <cstdint>

namespace {

using namespace vantrel;

bool sameScan(const VolumeScan& a, const VolumeScan& b) {
    return a.output == b.output && a.remark == b.remark && a.uses == b.uses &&
           a.otherProcessesUnseen == b.otherProcessesUnseen && a.coversDrive == b.coversDrive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto holders = OpenFileScan::decodeHelperAnswer(text)) {
        for (const auto& use : holders->uses) FUZZ_CHECK(use.key.starts_with("drive.use."));
        const auto again = OpenFileScan::decodeHelperAnswer(OpenFileScan::encodeHelperAnswer(*holders));
        FUZZ_CHECK(again);
        FUZZ_CHECK(sameScan(OpenFileScan::fromHolders(*again), OpenFileScan::fromHolders(*holders)));
    }

    if (const auto decoded = Base64::decodeIgnoringUnknown(text)) FUZZ_CHECK(decoded->size() <= size / 4 * 3);
    FUZZ_CHECK(Base64::decodeIgnoringUnknown(Base64::encode(text)) == text);
    return 0;
}
