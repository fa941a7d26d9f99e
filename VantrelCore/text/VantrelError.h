#pragma once
#include <stdexcept>
#include <string>

namespace vantrel {

// The core's one error type. It carries a text that is already localised;
// that text is also its description. Platform errors travel beside it unchanged.
class VantrelError : public std::runtime_error {
public:
    static VantrelError message(const std::string& localisedText) { return VantrelError(localisedText); }
    // Shorthand for the common case: the text of a localisation key without arguments.
    static VantrelError key(const std::string& localisationKey);

    const char* messageText() const noexcept { return what(); }

private:
    explicit VantrelError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace vantrel
