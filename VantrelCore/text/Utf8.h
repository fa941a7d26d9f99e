#pragma once
#include <string>
#include <string_view>

namespace vantrel::Utf8 {

// Bytes read as UTF-8 with every invalid sequence replaced by U+FFFD.
// Valid input is returned unchanged without going through a converter.
std::string decodeLossy(std::string_view bytes);

bool isValid(std::string_view bytes);

}  // namespace vantrel::Utf8
