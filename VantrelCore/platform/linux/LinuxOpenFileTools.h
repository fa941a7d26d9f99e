#pragma once
#include "ports/OpenFileTools.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What holds drives. The search walks /proc itself (ProcOpenFiles), for
// every drive at once, looking for exactly what the ejection would be
// refused for, and writes lsof's fields, so the core reads one format
// whichever way the answer came: lsof examines every process in depth, and
// its helper closes every descriptor number below the limit it inherits,
// which made a scan every few seconds cost more than the rest of the
// application together.
//
// Where /proc cannot serve, or nothing is mounted at the path, the real lsof
// answers, told to leave alone (-e) the file systems that may not answer:
// lsof looks at every mount point before it scans, and one unresponsive
// network or FUSE mount anywhere would stall every diagnosis. Which mounts
// those are comes from the mount table (MountEntry::isLocal). lsof run by
// an ordinary user passes over other users' processes without a word and
// ends as when nothing is open; its answer then says, as lsof does
// elsewhere for files it cannot examine, status 2. The walk says status 2
// exactly when some process shut it out.
//
// The administrator's scan is the same search run as root by the scan
// helper (ScanHelper), or a command line of lsof where there is no helper.
class LinuxOpenFileTools final : public OpenFileTools {
public:
    LinuxOpenFileTools(std::string lsof, std::string base64);
    // For tests: `seesEveryProcess` stands for running as root, `procRoot`
    // for /proc.
    LinuxOpenFileTools(std::string lsof, std::string base64, bool seesEveryProcess, std::string procRoot = "/proc")
        : lsof_(std::move(lsof)),
          base64_(std::move(base64)),
          seesEveryProcess_(seesEveryProcess),
          procRoot_(std::move(procRoot)) {}

    // The walk over /proc with what the ejection looks for (DriveUsers), one
    // walk for every drive, and the users of each disk that are no process;
    // lsof on each volume of a drive the walk cannot search.
    std::vector<DriveHolders> holdersOf(const std::vector<DriveQuery>& drives, double timeoutSeconds) const override;

    // lsof's answer for each mount point, from one walk of /proc for all of
    // them (ProcOpenFiles::listMany), and lsof for each the walk cannot answer.
    CommandResult listOpenFiles(const std::string& mountPath, double timeoutSeconds) const;
    std::vector<CommandResult> listOpenFiles(const std::vector<std::string>& mountPaths, double timeoutSeconds) const;
    std::string lsofExecutable() const override { return lsof_; }
    std::string base64Executable() const override { return base64_; }

    // lsof's arguments for one mount point.
    static std::vector<std::string> arguments(const std::string& mountPath);

private:
    // Runs one walk of /proc under the time limit: `answers` answers timed
    // out when it overran; what it throws, thrown again as an error.
    static std::optional<std::vector<CommandResult>> walkWithin(
        double timeoutSeconds, std::function<std::optional<std::vector<CommandResult>>()> walk, size_t answers);

    // lsof's answer, from lsof itself.
    CommandResult runLsof(const std::string& mountPath, double timeoutSeconds) const;

    std::string lsof_;
    std::string base64_;
    bool seesEveryProcess_;
    std::string procRoot_;
};

}  // namespace vantrel
