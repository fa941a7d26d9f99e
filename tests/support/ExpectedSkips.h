#pragma once
// What no installation can give a test: the one list of reasons for which a
// test may skip where everything was installed (see Skips.h), which
// scripts/skipped-tests.py reads too. Kept free of GoogleTest, for the
// helpers that benchmarks share with the tests.
#include <cstring>
#include <string>

namespace vantrel::testing {

struct ExpectedSkip {
    const char* key;
    const char* why;
};

inline constexpr ExpectedSkip expectedSkips[] = {
    {"no-loop-devices", "the kernel has no loop device driver"},
    {"no-kernel-file-system", "the kernel cannot mount the file system the test needs (btrfs, ext4, FUSE)"},
    {"swapon-refused", "the container refuses swapon"},
    {"no-pid-namespace", "the container refuses a new pid namespace"},
    {"own-external-drives", "the machine has external drives of its own, so its drive list cannot be known"},
    {"mount-id-not-reused", "the kernel did not hand a freed mount id out again within the test's tries"},
};

// The heading of an expected skip, "machine cannot (KEY): WHY"; a key not in
// the list is a fault of the test.
inline std::string expectedSkip(const char* key) {
    for (const auto& skip : expectedSkips)
        if (std::strcmp(skip.key, key) == 0) return std::string("machine cannot (") + key + "): " + skip.why;
    return std::string("a skip not in the list of expected skips: ") + key;
}

}  // namespace vantrel::testing
