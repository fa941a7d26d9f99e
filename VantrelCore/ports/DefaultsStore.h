#pragma once
#include <optional>
#include <string>

namespace vantrel {

// The user's preferences for this application, kept between runs.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;
    virtual void setFlag(const std::string& key, bool value) = 0;
    virtual std::optional<bool> flag(const std::string& key) const = 0;
};

}  // namespace vantrel
