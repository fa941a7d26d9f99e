// Feeds arbitrary text to the JSON readers of the records. A record read
// from a value holds what the value said: printed again, each of its fields
// is the value's own (nothing wrapped, rounded or taken for another type),
// and the printing reads back as the same record. A value that is not such
// a record is refused with nlohmann's exception, nothing else.
#include "FuzzCheck.h"
#include "json/JsonPrinter.h"
#include "records/Drive.h"
#include "records/EjectionFailure.h"
#include "records/OpenFile.h"
#include "records/ProcessIdentity.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

using nlohmann::json;

// Whether every field in `printed` is as `original` has it.
bool holds(const json& original, const json& printed) {
    if (printed.is_object()) {
        if (!original.is_object()) return false;
        for (auto it = printed.begin(); it != printed.end(); ++it)
            if (!original.contains(it.key()) || !holds(original[it.key()], it.value())) return false;
        return true;
    }
    if (printed.is_array()) {
        if (!original.is_array() || original.size() != printed.size()) return false;
        for (size_t i = 0; i < printed.size(); ++i)
            if (!holds(original[i], printed[i])) return false;
        return true;
    }
    if (original.is_number_integer() && printed.is_number_integer()) return original == printed;
    return original.type() == printed.type() && original == printed;
}

template <typename Record>
void readAs(const json& value) {
    Record record;
    try {
        record = value.get<Record>();
    } catch (const json::exception&) {
        return;
    }
    const std::string printed = vantrel::JsonPrinter::compact(record);
    const json again = json::parse(printed);
    FUZZ_CHECK(holds(value, again));
    FUZZ_CHECK(again.get<Record>() == record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const json value = json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) return 0;
    readAs<Drive>(value);
    readAs<MountedVolume>(value);
    readAs<OpenFile>(value);
    readAs<ProcessIdentity>(value);
    readAs<EjectionFailure>(value);
    readAs<std::vector<Drive>>(value);
    readAs<std::vector<OpenFile>>(value);
    return 0;
}
