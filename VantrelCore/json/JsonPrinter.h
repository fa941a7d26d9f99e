#pragma once
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace vantrel::JsonPrinter {

// Pretty layout: keys in ascending order, two-space indentation,
// `"key" : value`, forward slashes escaped as \/; empty containers as [] and {}.
std::string pretty(const nlohmann::json& value);

// Compact layout with the same key order and escaping.
std::string compact(const nlohmann::json& value);

// Writes the pretty text (repaired to valid UTF-8) and one line feed.
void print(const nlohmann::json& value, std::FILE* out = stdout);

}  // namespace vantrel::JsonPrinter

namespace vantrel {

// The printer of every tool mode.
template <typename T>
void printJSON(const T& value, std::FILE* out = stdout) {
    JsonPrinter::print(nlohmann::json(value), out);
}

}  // namespace vantrel
