// Feeds arbitrary bytes to the property-list reader (XML or binary, through
// libplist) and walks what it reads as the disk catalogue does: dictionaries
// and arrays to any depth, strings and booleans read at every node. Bytes
// that are no property list are refused with PropertyListError only.
#include "FuzzCheck.h"
#include "catalog/PropertyList.h"

#include <cstdint>

namespace {

size_t walk(vantrel::PlistNode node) {
    size_t nodes = 1;
    node.string();
    node.boolean();
    node["DeviceIdentifier"].string();
    node.forEachValue([&](vantrel::PlistNode value) {
        FUZZ_CHECK(value);
        nodes += walk(value);
    });
    return nodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    try {
        const PropertyList list = PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        FUZZ_CHECK(list.root());
        walk(list.root());
    } catch (const PropertyListError&) {
    }
    return 0;
}
