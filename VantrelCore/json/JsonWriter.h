#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Writes JSON text as it goes, in the tool modes' layout: two-space
// indentation, `"key" : value`, forward slashes escaped as \/, empty
// containers as [] and {}. Callers give each object's keys in ascending order.
class JsonWriter {
public:
    explicit JsonWriter(bool pretty = true) : pretty_(pretty) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(std::int64_t number);
    void value(std::uint64_t number);
    void value(std::int32_t number) { value(static_cast<std::int64_t>(number)); }
    void value(std::uint32_t number) { value(static_cast<std::uint64_t>(number)); }
    void value(bool flag);
    void null();

    std::string text() const { return std::string(view()); }
    std::string_view view() const { return {buffer_.get(), used_}; }

private:
    void open(char bracket);
    void close(char bracket);
    void beforeValue();
    void newline(size_t depth);
    void string(std::string_view text);
    // The end of the text, with room for at least `bytes` more after it; what
    // is written there counts once `wrote` is told where it stopped.
    char* room(size_t bytes) {
        if (capacity_ - used_ < bytes) enlarge(bytes);
        return buffer_.get() + used_;
    }
    void wrote(const char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
    void enlarge(size_t bytes);
    void put(char c) {
        char* at = room(1);
        *at = c;
        wrote(at + 1);
    }
    void put(std::string_view text) {
        char* at = room(text.size());
        std::copy(text.begin(), text.end(), at);
        wrote(at + text.size());
    }

    bool pretty_;
    bool afterKey_ = false;
    std::vector<size_t> counts_;  // members written so far, per open container
    // The text is the first `used_` bytes; the rest is room. Grown by
    // doubling through realloc, which moves a long text's pages rather than
    // its bytes, and never zeroed: memory is only touched as it is written.
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> buffer_;
    size_t used_ = 0, capacity_ = 0;
};

}  // namespace vantrel
