#pragma once
#include "platform/linux/UdisksClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sd_bus;
struct sd_bus_message;

namespace vantrel {

// The udisks client over the system bus through sd-bus, which libsystemd
// loads only when the first request is made. One connection is kept for the
// life of the object; the object serves one thread at a time.
class SdBusUdisksClient final : public UdisksClient {
public:
    // `address` is the bus to use ("unix:path=..."); empty means the system
    // bus, as $DBUS_SYSTEM_BUS_ADDRESS or else the standard socket names it.
    explicit SdBusUdisksClient(std::string address = {});
    ~SdBusUdisksClient() override;
    SdBusUdisksClient(const SdBusUdisksClient&) = delete;
    SdBusUdisksClient& operator=(const SdBusUdisksClient&) = delete;

    // True when the service has a connection on the bus. A service that the
    // bus could start on demand is not started: asking must change nothing.
    bool available() const override;
    Answer unmount(const std::string& device, double timeoutSeconds) const override;
    Answer deleteLoop(const std::string& loopDevice, double timeoutSeconds) const override;
    Answer powerOff(const std::string& wholeDisk, double timeoutSeconds) const override;
    Answer ejectMedium(const std::string& wholeDisk, double timeoutSeconds) const override;
    std::optional<DriveInfo> driveOf(const std::string& wholeDisk) const override;

private:
    using Clock = std::chrono::steady_clock;
    using Arguments = std::function<int(sd_bus_message*)>;
    using ReplyReader = std::function<bool(sd_bus_message*)>;

    // The connection, made on first use; nothing when there is no bus.
    sd_bus* bus(Clock::time_point deadline, Answer& refusal) const;
    void disconnect() const;
    // One method call that must end by `deadline`; `read` takes the reply.
    Answer call(const char* destination, const std::string& path, const char* interface, const char* member,
                Clock::time_point deadline, const Arguments& arguments, const ReplyReader& read) const;
    // The service's object for a block device.
    Answer blockObject(const std::string& kernelName, Clock::time_point deadline, std::string& path) const;
    // The drive object of a whole disk's block object; "/" when it has none.
    Answer driveObject(const std::string& wholeDisk, Clock::time_point deadline, std::string& path) const;
    // Calls a method that takes only the options, on the block device's object.
    Answer onBlock(const std::string& kernelName, const char* interface, const char* member,
                   double timeoutSeconds) const;
    Answer onDrive(const std::string& wholeDisk, const char* member, double timeoutSeconds) const;

    std::string address_;
    mutable sd_bus* bus_ = nullptr;
};

// The udisks client of this machine's desktop.
std::unique_ptr<UdisksClient> makeUdisksClient();

}  // namespace vantrel
