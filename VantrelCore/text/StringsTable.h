#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantrel {

// A parsed ".strings" table: lines of the form  "key" = "value";  with C and
// line comments, and the escapes \" \\ \n \t \r \UXXXX.
class StringsTable {
public:
    // Returns nothing when the text is not a well-formed table.
    static std::optional<StringsTable> parse(std::string_view source);
    static std::optional<StringsTable> load(const std::string& path);

    const std::string* find(const std::string& key) const;
    const std::unordered_map<std::string, std::string>& entries() const { return entries_; }

private:
    std::unordered_map<std::string, std::string> entries_;
};

}  // namespace vantrel
