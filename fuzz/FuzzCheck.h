#pragma once
// A property a fuzzer asserts: when it fails, the fuzzer says which one
// before it stops, and libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vantrel::fuzz {

[[noreturn]] inline void failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
    std::abort();
}

// Whether `part` is a piece of `whole` itself, not a copy.
inline bool within(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace vantrel::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? void() : ::vantrel::fuzz::failed(#condition, __FILE__, __LINE__))
