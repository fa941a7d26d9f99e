#pragma once
#include <cstdint>
#include <optional>

namespace vantrel {

// Known capacities of a volume. Only `make` creates one, and only from
// figures that make sense together.
struct VolumeStorage {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;

    static std::optional<VolumeStorage> make(std::int64_t totalBytes, std::int64_t availableBytes);

    std::int64_t usedBytes() const { return totalBytes - availableBytes; }
    double availableFraction() const { return static_cast<double>(availableBytes) / static_cast<double>(totalBytes); }
    // A tenth or less of the space is left.
    bool isLow() const { return availableFraction() <= 0.1; }
    double usedFraction() const { return static_cast<double>(usedBytes()) / static_cast<double>(totalBytes); }

    bool operator==(const VolumeStorage&) const = default;

private:
    VolumeStorage(std::int64_t total, std::int64_t available) : totalBytes(total), availableBytes(available) {}
};

inline std::optional<VolumeStorage> VolumeStorage::make(std::int64_t totalBytes, std::int64_t availableBytes) {
    if (totalBytes <= 0 || availableBytes < 0 || availableBytes > totalBytes) return std::nullopt;
    return VolumeStorage(totalBytes, availableBytes);
}

}  // namespace vantrel
