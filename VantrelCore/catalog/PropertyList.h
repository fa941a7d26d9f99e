#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel {

// Thrown when bytes are not a property list in any format.
class PropertyListError : public std::runtime_error {
public:
    PropertyListError() : std::runtime_error("The data couldn't be read because it isn't in the correct format.") {}
};

// A non-owning view of one node of a parsed property list.
class PlistNode {
public:
    explicit PlistNode(void* node = nullptr) : node_(node) {}

    bool isDictionary() const;
    bool isArray() const;
    std::optional<std::string> string() const;
    std::optional<bool> boolean() const;

    // Dictionary access; an absent key gives an empty node.
    PlistNode operator[](const char* key) const;
    // Visits the values of a dictionary or the elements of an array, in order.
    void forEachValue(const std::function<void(PlistNode)>& visit) const;

    explicit operator bool() const { return node_ != nullptr; }

private:
    void* node_;
};

// An owned, parsed property list (XML or binary).
class PropertyList {
public:
    // Throws PropertyListError when `bytes` is not a property list.
    static PropertyList parse(std::string_view bytes);
    PlistNode root() const { return PlistNode(root_.get()); }

private:
    struct Free {
        void operator()(void* node) const;
    };
    std::unique_ptr<void, Free> root_;
};

}  // namespace vantrel
