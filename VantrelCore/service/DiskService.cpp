#include "service/DiskService.h"

#include "catalog/DiskCatalog.h"
#include "ports/DiskArbitration.h"
#include "ports/DiskTools.h"
#include "ports/OpenFileTools.h"
#include "ports/ProcessTable.h"
#include "ports/VolumeSource.h"
#include "service/EjectionParser.h"
#include "service/LsofParser.h"
#include "service/OpenFileScan.h"
#include "text/L10n.h"
#include "text/VantrelError.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace vantrel::DiskService {

namespace {

// What the scans of one drive gave: lsof's fields and the remarks in the
// user's words.
struct DriveScan {
    std::string output;
    std::vector<std::string> remarks;
    size_t parts = 0;  // how many answers the output joins
};

void add(DriveScan& drive, VolumeScan scan) {
    drive.parts += scan.parts;
    if (drive.output.empty())
        drive.output = std::move(scan.output);  // often the only one, and long
    else
        drive.output += scan.output;
    if (scan.remark) drive.remarks.push_back(L10n::text(*scan.remark));
    if (scan.otherProcessesUnseen) drive.remarks.push_back(L10n::text("diagnosis.otherProcessesUnseen"));
    for (const auto& use : scan.uses) {
        const std::vector<L10nArgument> arguments(use.arguments.begin(), use.arguments.end());
        drive.remarks.push_back(L10n::text("diagnosis.usedBy", {L10n::text(use.key, arguments)}));
    }
}

std::vector<std::string> mountPathsOf(const Drive& drive) {
    std::vector<std::string> paths;
    for (const auto& volume : drive.volumes) paths.push_back(volume.path);
    return paths;
}

DriveQuery queryOf(const Drive& drive) { return DriveQuery{drive.bsdName, mountPathsOf(drive)}; }

// What holds the drive, found the one way every consumer finds it: the
// platform's search of the whole drive, as its ejection looks for holders,
// as the user or (through the administrator's helper) with root's rights.
DriveScan scanDrive(const SystemPorts& ports, const Drive& current, bool administrator) {
    DriveScan drive;
    if (current.volumes.empty()) return drive;
    if (administrator) {
        // The helper searches the whole drive from any of its volumes; a
        // plain lsof line answers for one volume at a time.
        for (const auto& volume : current.volumes) {
            VolumeScan scan = OpenFileScan::asAdministrator(ports, volume.path);
            const bool whole = scan.coversDrive;
            add(drive, std::move(scan));
            if (whole) break;
        }
        return drive;
    }
    add(drive, OpenFileScan::fromHolders(
                   std::move(ports.openFiles.holdersOf({queryOf(current)}, OpenFileScan::plainTimeoutSeconds).front())));
    return drive;
}

// The diagnosis of the validated drive `current` from its scan.
Diagnosis assemble(const SystemPorts& ports, const Drive& current, const std::optional<EjectionFailure>& failure,
                   bool administrator, DriveScan scan) {
    const std::vector<std::string> mountPaths = mountPathsOf(current);
    const std::vector<std::string>& remarks = scan.remarks;

    // A name lsof wrote can be read two ways where it holds a caret; the
    // file system tells which of them is there. Every file the search gave
    // lies on the drive, whatever name it is reached by.
    const LsofParser::PathExists exists = [&](const std::string& path) { return ports.volumes.exists(path); };
    std::vector<OpenFile> files = LsofParser::parseFound(scan.output, mountPaths, exists);
    // The same file seen twice (two volumes' outputs) is kept once, as first
    // seen; one answer names each file once.
    if (scan.parts > 1) {
        std::unordered_set<std::string> seen;
        std::erase_if(files, [&](const OpenFile& file) { return !seen.insert(file.id()).second; });
    }
    // The scan goes through the processes in order, so this seldom moves anything.
    const auto byProcess = [](const OpenFile& a, const OpenFile& b) { return a.pid < b.pid; };
    if (!std::is_sorted(files.begin(), files.end(), byProcess)) std::stable_sort(files.begin(), files.end(), byProcess);

    std::map<std::int32_t, std::optional<ProcessIdentity>> identities;
    for (auto& file : files) {
        auto [it, inserted] = identities.try_emplace(file.pid);
        if (inserted) it->second = ProcessIdentity::read(ports.processes, file.pid);
        file.processIdentity = it->second;
    }

    std::optional<ProcessIdentity> dissenter;
    if (failure && failure->pid) dissenter = ProcessIdentity::read(ports.processes, *failure->pid);

    std::optional<std::string> note;
    for (const auto& remark : remarks) note = note ? *note + " " + remark : remark;
    // Root's own scan already looks into every process it can: without a
    // remark it is as complete as the administrator's.
    const bool complete = (administrator || ports.processes.currentUser() == 0) && remarks.empty();
    Diagnosis diagnosis(failure, std::move(files), complete, std::move(note), std::move(dissenter), false);
    diagnosis.administrator = administrator;
    return diagnosis;
}

}  // namespace

Diagnosis diagnose(const SystemPorts& ports, const Drive& drive, const std::optional<EjectionFailure>& failure,
                   bool administrator) {
    const Drive current = DiskCatalog::validate(ports, drive);
    return assemble(ports, current, failure, administrator, scanDrive(ports, current, administrator));
}

Diagnosis diagnoseListed(const SystemPorts& ports, const Drive& current) {
    return assemble(ports, current, std::nullopt, false, scanDrive(ports, current, false));
}

std::vector<std::optional<Diagnosis>> diagnoseAll(const SystemPorts& ports, const std::vector<Drive>& drives) {
    // One listing validates them all, one search looks at every drive.
    const std::vector<Drive> listed = DiskCatalog::list(ports);
    std::vector<std::optional<Drive>> current;
    for (const Drive& drive : drives) {
        const std::string wanted = drive.id();
        const auto found = std::find_if(listed.begin(), listed.end(), [&](const Drive& d) { return d.id() == wanted; });
        current.push_back(found == listed.end() ? std::nullopt : std::optional<Drive>(*found));
    }
    std::vector<DriveQuery> queries;
    for (const auto& drive : current)
        if (drive) queries.push_back(queryOf(*drive));
    std::vector<DriveHolders> found = queries.empty()
                                          ? std::vector<DriveHolders>()
                                          : ports.openFiles.holdersOf(queries, OpenFileScan::plainTimeoutSeconds);
    std::vector<std::optional<Diagnosis>> out;
    size_t next = 0;
    for (const auto& drive : current) {
        if (!drive) {
            out.emplace_back();
            continue;
        }
        DriveScan own;
        if (!drive->volumes.empty()) add(own, OpenFileScan::fromHolders(std::move(found[next])));
        ++next;
        out.push_back(assemble(ports, *drive, std::nullopt, false, std::move(own)));
    }
    return out;
}

namespace {

// After a refusal: whether the drive's whole disk is still attached although
// none of its volumes is mounted any more. The tools unmounted everything
// but could not release the device; that is neither a refusal by an open
// file nor a change of drive, and is told as what it is.
bool unmountedButNotReleased(const SystemPorts& ports, const Drive& drive, const std::optional<std::string>& medium) {
    for (const auto& listed : DiskCatalog::list(ports))
        if (listed.bsdName == drive.bsdName) return false;
    return ports.arbitration.diskExists(drive.bsdName) && ports.arbitration.mediumIdentity(drive.bsdName) == medium;
}

}  // namespace

EjectionResult eject(const SystemPorts& ports, const Drive& drive) {
    // The medium is pinned before the drive is validated, so that the
    // validated volumes belong to the pinned medium and the tool can refuse
    // to touch any other that takes the disk's name meanwhile.
    const std::optional<std::string> medium = ports.arbitration.mediumIdentity(drive.bsdName);
    const Drive current = DiskCatalog::validate(ports, drive);
    CommandResult result = ports.diskTools.eject(current.bsdName, medium, ejectTimeoutSeconds);
    if (result.timedOut) throw VantrelError::key("ejection.unconfirmed");
    if (result.status != 0) {
        EjectionFailure failure = EjectionParser::failure(result.text());
        // The refusal's one line cannot carry a line break of the holder's
        // path; the process itself gives the path as it is.
        if (failure.pid && failure.executable) {
            const std::optional<ProcessIdentity> holder = ProcessIdentity::read(ports.processes, *failure.pid);
            if (holder && EjectionParser::oneLine(holder->executable) == *failure.executable)
                failure.executable = holder->executable;
        }
        Drive remaining;
        try {
            remaining = DiskCatalog::remainingVolumes(ports, current);
        } catch (const VantrelError&) {
            if (unmountedButNotReleased(ports, current, medium))
                {
                std::string reason = result.text();
                while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
                throw VantrelError::message(L10n::text("ejection.notReleased", {reason}));
            }
            throw;
        }
        Diagnosis diagnosis = diagnose(ports, remaining, failure, false);
        return Blocked{std::move(remaining), std::move(diagnosis)};
    }
    for (const auto& listed : DiskCatalog::list(ports))
        if (listed.bsdName == current.bsdName) throw VantrelError::key("ejection.partitionStillMounted");
    return Ejected{};
}

}  // namespace vantrel::DiskService
