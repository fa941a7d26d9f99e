#pragma once
#include "records/Drive.h"
#include "records/Diagnosis.h"
#include "records/EjectionResult.h"
#include "records/IndexingDecider.h"

#include <optional>
#include <vector>

namespace vantrel {

struct SystemPorts;

// The core's blocking operations, as the model calls them from its workers.
// Each call stands alone; none keeps state between calls.
class DriveOperations {
public:
    virtual ~DriveOperations() = default;
    virtual std::vector<Drive> list() const = 0;
    virtual EjectionResult eject(const Drive& drive) const = 0;
    virtual Diagnosis diagnose(const Drive& drive, const std::optional<EjectionFailure>& failure,
                               bool administrator) const = 0;
    // As the user, without a refusal, every drive at once; nothing for a
    // drive whose examination failed. By default one after another.
    virtual std::vector<std::optional<Diagnosis>> diagnoseAll(const std::vector<Drive>& drives) const;
    virtual EjectionResult relaunchQuickLook(const Drive& drive, const Diagnosis& previous, bool force) const = 0;
    virtual void stopProcess(const OpenFile& file, const Drive& drive, bool force) const = 0;
    virtual SpotlightStatus spotlightStatus(const MountedVolume& volume) const = 0;
    virtual SpotlightStatus setSpotlight(const Drive& drive, bool disabled) const = 0;
    virtual IndexingControl indexingControl(const MountedVolume& volume) const = 0;
};

// The operations over the platform's ports.
class CoreDriveOperations final : public DriveOperations {
public:
    explicit CoreDriveOperations(const SystemPorts& ports) : ports(ports) {}
    std::vector<Drive> list() const override;
    EjectionResult eject(const Drive& drive) const override;
    Diagnosis diagnose(const Drive& drive, const std::optional<EjectionFailure>& failure,
                       bool administrator) const override;
    std::vector<std::optional<Diagnosis>> diagnoseAll(const std::vector<Drive>& drives) const override;
    EjectionResult relaunchQuickLook(const Drive& drive, const Diagnosis& previous, bool force) const override;
    void stopProcess(const OpenFile& file, const Drive& drive, bool force) const override;
    SpotlightStatus spotlightStatus(const MountedVolume& volume) const override;
    SpotlightStatus setSpotlight(const Drive& drive, bool disabled) const override;
    IndexingControl indexingControl(const MountedVolume& volume) const override;

private:
    const SystemPorts& ports;
};

}  // namespace vantrel
