#pragma once
// Names for the cases of a parameterised test, made from their descriptions
// ("a link of another user" → "ALinkOfAnotherUser"), so that each case is a
// test of its own that ctest runs, counts and reports by name.
#include <cctype>
#include <string>

namespace vantrel::testing {

inline std::string caseName(const std::string& description) {
    std::string name;
    bool upper = true;
    for (const char c : description) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else if (c != '\'') {  // "one's" is one word
            upper = true;
        }
    }
    return name;
}

}  // namespace vantrel::testing
