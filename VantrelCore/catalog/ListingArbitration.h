#pragma once
#include "ports/DiskArbitration.h"

#include <map>
#include <optional>
#include <string>

namespace vantrel {

// The platform's disk service as one listing sees it: each disk is asked
// about once, however many volumes lead to it. A listing is a moment's view;
// a disk that changes while it runs is told by the next one.
class ListingArbitration final : public DiskArbitration {
public:
    explicit ListingArbitration(const DiskArbitration& platform) : platform_(platform) {}

    bool openSession() const override { return platform_.openSession(); }
    std::optional<std::string> diskForVolume(const std::string& mountPath) const override {
        return platform_.diskForVolume(mountPath);
    }
    bool diskExists(const std::string& name) const override {
        return remembered(exists_, name, [&] { return platform_.diskExists(name); });
    }
    std::optional<std::string> wholeDisk(const std::string& name) const override {
        return remembered(wholeDisks_, name, [&] { return platform_.wholeDisk(name); });
    }
    DiskDescription describe(const std::string& name) const override {
        return remembered(descriptions_, name, [&] { return platform_.describe(name); });
    }
    std::optional<std::string> mediumIdentity(const std::string& wholeDisk) const override {
        return platform_.mediumIdentity(wholeDisk);
    }
    bool isWholeDiskName(const std::string& name) const override { return platform_.isWholeDiskName(name); }

private:
    template <typename Value, typename Ask>
    static Value remembered(std::map<std::string, Value>& answers, const std::string& name, Ask ask) {
        auto found = answers.find(name);
        if (found == answers.end()) found = answers.emplace(name, ask()).first;
        return found->second;
    }

    const DiskArbitration& platform_;
    mutable std::map<std::string, bool> exists_;
    mutable std::map<std::string, std::optional<std::string>> wholeDisks_;
    mutable std::map<std::string, DiskDescription> descriptions_;
};

}  // namespace vantrel
