#include "catalog/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>

namespace vantrel {

void PropertyList::Free::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

PropertyList PropertyList::parse(std::string_view bytes) {
    plist_t root = nullptr;
    if (!bytes.empty() && bytes.size() < UINT32_MAX)
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) throw PropertyListError();
    PropertyList list;
    list.root_.reset(root);
    return list;
}

bool PlistNode::isDictionary() const { return node_ && plist_get_node_type(node_) == PLIST_DICT; }
bool PlistNode::isArray() const { return node_ && plist_get_node_type(node_) == PLIST_ARRAY; }

std::optional<std::string> PlistNode::string() const {
    if (!node_ || plist_get_node_type(node_) != PLIST_STRING) return std::nullopt;
    // By its length: a binary list may hold a NUL byte in a string, which
    // plist_get_string_val asserts against (and so ends the program).
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node_, &length);
    if (!value) return std::nullopt;
    return std::string(value, length);
}

std::optional<bool> PlistNode::boolean() const {
    if (!node_ || plist_get_node_type(node_) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node_, &value);
    return value != 0;
}

PlistNode PlistNode::operator[](const char* key) const {
    if (!isDictionary()) return PlistNode();
    return PlistNode(plist_dict_get_item(node_, key));
}

void PlistNode::forEachValue(const std::function<void(PlistNode)>& visit) const {
    if (isArray()) {
        uint32_t count = plist_array_get_size(node_);
        for (uint32_t i = 0; i < count; ++i) visit(PlistNode(plist_array_get_item(node_, i)));
    } else if (isDictionary()) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node_, &it);
        for (;;) {
            // Without the key, which is not needed: libplist's copy of a key
            // asserts against a NUL byte in it, as it does for a string.
            plist_t value = nullptr;
            plist_dict_next_item(node_, it, nullptr, &value);
            if (!value) break;
            visit(PlistNode(value));
        }
        std::free(it);
    }
}

}  // namespace vantrel
