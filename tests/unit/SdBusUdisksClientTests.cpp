// The udisks client against a stand-in service on a private bus: what it
// sends, how it reads the answers, and that it keeps its time limits.
#include "platform/linux/SdBusUdisksClient.h"
#include "Skips.h"

#include "FakeUdisksService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

namespace vantrel {
namespace {

using testing::FakeUdisksService;
using Kind = UdisksClient::Answer::Kind;

// Object path prefixes for block devices and drives on the fake service.
const std::string blocks = "/org/freedesktop/UDisks2/block_devices/";
const std::string drives = "/org/freedesktop/UDisks2/drives/";

// Elapsed time in seconds on the monotonic clock, used for the time-limit checks.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class UdisksClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipped when the fake service could not open a private bus.
        if (service.problem()) VANTREL_SKIP() << "no private bus for the stand-in service: " << *service.problem();
        service.addBlock("/dev/loop3", blocks + "loop3");
        // A name the service escapes: only a look-up finds its object.
        service.addBlock("/dev/cciss/c0d0", blocks + "cciss_2fc0d0_odd");
        // sdb1 is a partition of sdb, whose drive is Acme_Stick_42; sr0 belongs to Acme_DVD.
        service.addBlock("/dev/sdb", blocks + "sdb", drives + "Acme_Stick_42");
        service.addBlock("/dev/sdb1", blocks + "sdb1");
        // The flags read back as canPowerOff, ejectable and connectionBus in
        // DrivesAsTheServiceDescribesThem.
        service.addDrive(drives + "Acme_Stick_42", {true, false, "usb"});
        service.addBlock("/dev/sr0", blocks + "sr0", drives + "Acme_DVD");
        service.addDrive(drives + "Acme_DVD", {false, true, "ata"});
    }

    // The requests other than property reads, as "path member".
    std::vector<std::string> methodsCalled() const {
        // Property reads are dropped, so the list shows only method calls.
        std::vector<std::string> called;
        for (const auto& r : service.requests())
            if (r.interface != "org.freedesktop.DBus.Properties") called.push_back(r.path + " " + r.member);
        return called;
    }

    FakeUdisksService service;
    // The client talks to the fake's private bus address.
    SdBusUdisksClient client{service.address()};
};

TEST_F(UdisksClientTest, RequestsGoToTheObjectOfTheDeviceAndNeverAskTheUser) {
    EXPECT_TRUE(client.available());
    EXPECT_EQ(client.unmount("sdb1", 5).kind, Kind::done);
    EXPECT_EQ(client.deleteLoop("loop3", 5).kind, Kind::done);
    // "cciss!c0d0" is looked up as /dev/cciss/c0d0 and reaches the escaped object.
    EXPECT_EQ(client.unmount("cciss!c0d0", 5).kind, Kind::done);
    EXPECT_EQ(client.powerOff("sdb", 5).kind, Kind::done);
    EXPECT_EQ(client.ejectMedium("sr0", 5).kind, Kind::done);

    // Every operation is preceded by a ResolveDevice call on the Manager. powerOff and ejectMedium
    // go to the drive object of the block device, not to the block object.
    EXPECT_EQ(methodsCalled(), (std::vector<std::string>{
                                   "/org/freedesktop/UDisks2/Manager ResolveDevice",
                                   blocks + "sdb1 Unmount",
                                   "/org/freedesktop/UDisks2/Manager ResolveDevice",
                                   blocks + "loop3 Delete",
                                   "/org/freedesktop/UDisks2/Manager ResolveDevice",
                                   blocks + "cciss_2fc0d0_odd Unmount",
                                   "/org/freedesktop/UDisks2/Manager ResolveDevice",
                                   drives + "Acme_Stick_42 PowerOff",
                                   "/org/freedesktop/UDisks2/Manager ResolveDevice",
                                   drives + "Acme_DVD Eject",
                               }));
    std::vector<std::string> looked;
    // Collects the device paths asked of ResolveDevice, and checks that every method call forbids
    // user interaction.
    for (const auto& r : service.requests()) {
        if (r.member == "ResolveDevice") looked.push_back(r.devicePath);
        if (r.interface != "org.freedesktop.DBus.Properties") {
            EXPECT_TRUE(r.forbidsInteraction) << r.path << " " << r.member;
        }
    }
    EXPECT_EQ(looked, (std::vector<std::string>{"/dev/sdb1", "/dev/loop3", "/dev/cciss/c0d0", "/dev/sdb", "/dev/sr0"}));
    for (const auto& r : service.requests()) {
        // Interface each method must be called on.
        const std::map<std::string, std::string> interfaceOf{{"Unmount", "org.freedesktop.UDisks2.Filesystem"},
                                                             {"Delete", "org.freedesktop.UDisks2.Loop"},
                                                             {"PowerOff", "org.freedesktop.UDisks2.Drive"},
                                                             {"Eject", "org.freedesktop.UDisks2.Drive"}};
        auto expected = interfaceOf.find(r.member);
        if (expected != interfaceOf.end()) {
            EXPECT_EQ(r.interface, expected->second) << r.member;
        }
    }
}

TEST_F(UdisksClientTest, RefusalsKeepTheServiceWords) {
    struct Case {
        const char* errorName;
        const char* message;
        Kind kind;
    };
    // Each error name maps to a kind. NotMounted counts as done for an unmount. The message keeps
    // the error name and the service's text, joined by ": ".
    const Case cases[] = {
        {"org.freedesktop.UDisks2.Error.DeviceBusy", "Error unmounting /dev/sdb1: target is busy", Kind::busy},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "Not authorized to perform operation",
         Kind::notAuthorized},
        {"org.freedesktop.UDisks2.Error.NotSupported", "no driver", Kind::unsupported},
        {"org.freedesktop.UDisks2.Error.Failed", "Error unmounting: something else", Kind::failed},
        {"org.freedesktop.UDisks2.Error.NotMounted", "Device `/dev/sdb1' is not mounted", Kind::done},
    };
    for (const auto& c : cases) {
        service.answer(blocks + "sdb1", "Unmount", {c.errorName, c.message});
        UdisksClient::Answer a = client.unmount("sdb1", 5);
        EXPECT_EQ(a.kind, c.kind) << c.errorName;
        EXPECT_EQ(a.message, std::string(c.errorName) + ": " + c.message);
    }
}

TEST_F(UdisksClientTest, DrivesAsTheServiceDescribesThem) {
    auto stick = client.driveOf("sdb");
    ASSERT_TRUE(stick);
    EXPECT_TRUE(stick->canPowerOff);
    EXPECT_FALSE(stick->ejectable);
    EXPECT_EQ(stick->connectionBus, "usb");
    auto dvd = client.driveOf("sr0");
    ASSERT_TRUE(dvd);
    EXPECT_FALSE(dvd->canPowerOff);
    EXPECT_TRUE(dvd->ejectable);
    EXPECT_EQ(dvd->connectionBus, "ata");

    // A disk image has no drive; the service does not know every name.
    EXPECT_FALSE(client.driveOf("loop3"));
    EXPECT_FALSE(client.driveOf("sdz"));
    // loop3 has no drive, so powerOff is unsupported, and the message names its device path.
    UdisksClient::Answer none = client.powerOff("loop3", 5);
    EXPECT_EQ(none.kind, Kind::unsupported);
    EXPECT_NE(none.message.find("/dev/loop3"), std::string::npos) << none.message;
    // An unknown device fails, and the message names the path that was looked up.
    UdisksClient::Answer unknown = client.unmount("sdz1", 5);
    EXPECT_EQ(unknown.kind, Kind::failed);
    EXPECT_NE(unknown.message.find("/dev/sdz1"), std::string::npos) << unknown.message;
}

TEST_F(UdisksClientTest, AServiceThatDoesNotAnswerIsLeftAtTheLimit) {
    // The fake never answers this Unmount.
    service.answer(blocks + "sdb1", "Unmount", {"", "", true});
    const auto start = std::chrono::steady_clock::now();
    // A 0.3 s limit: the call must wait at least about that long, but well under two seconds.
    UdisksClient::Answer a = client.unmount("sdb1", 0.3);
    const double took = secondsSince(start);
    EXPECT_EQ(a.kind, Kind::timedOut) << a.message;
    EXPECT_GE(took, 0.25);
    EXPECT_LT(took, 2.0);
    // The connection serves the next request.
    EXPECT_EQ(client.deleteLoop("loop3", 5).kind, Kind::done);
    // A limit already spent sends nothing.
    const size_t before = service.requests().size();
    // A zero limit times out without sending any request.
    EXPECT_EQ(client.unmount("sdb1", 0).kind, Kind::timedOut);
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(UdisksClientTest, AnOlderServiceIsReachedByTheNameOfItsObjects) {
    // The fake no longer offers ResolveDevice, so the client must reach objects by a name built
    // from the device name.
    service.withoutLookup();
    service.addBlock("/dev/dm-0", blocks + "dm_2d0");
    EXPECT_EQ(client.unmount("dm-0", 5).kind, Kind::done);
    EXPECT_EQ(client.unmount("sdb1", 5).kind, Kind::done);
    // The name alone cannot find an object the service escaped its own way.
    EXPECT_EQ(client.unmount("cciss!c0d0", 5).kind, Kind::failed);
    auto called = methodsCalled();
    ASSERT_GE(called.size(), 4u);
    // Entries 1 and 3 of the method calls are the two unmounts that reach their objects.
    EXPECT_EQ(called[1], blocks + "dm_2d0 Unmount");
    EXPECT_EQ(called[3], blocks + "sdb1 Unmount");
}

TEST(UdisksClient, NoServiceOnTheBusIsNeitherStartedNorWaitedFor) {
    // The bus runs, but no udisks service owns its name.
    FakeUdisksService bus(false);
    if (bus.problem()) VANTREL_SKIP() << "no private bus: " << *bus.problem();
    SdBusUdisksClient client(bus.address());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.available());
    // The ten-second limit is not used up: the error is NameHasNoOwner, and the whole test
    // finishes within five seconds.
    UdisksClient::Answer a = client.unmount("sdb1", 10);
    EXPECT_EQ(a.kind, Kind::failed);
    // Asked to start the service, the bus would have said it cannot (ServiceUnknown).
    EXPECT_NE(a.message.find("org.freedesktop.DBus.Error.NameHasNoOwner"), std::string::npos) << a.message;
    EXPECT_FALSE(client.driveOf("sdb"));
    EXPECT_LT(secondsSince(start), 5.0);
}

TEST(UdisksClient, NoBusAtAllAnswersAtOnce) {
    // The bus address points at a socket path that cannot exist; the assertion below guards that.
    const std::string missing = "unix:path=/nonexistent/udisks-client-test/bus";
    ASSERT_FALSE(std::filesystem::exists("/nonexistent"));
    SdBusUdisksClient client(missing);
    EXPECT_FALSE(client.available());
    UdisksClient::Answer a = client.deleteLoop("loop3", 10);
    EXPECT_EQ(a.kind, Kind::failed);
    // The failure message names the address that could not be reached.
    EXPECT_NE(a.message.find(missing), std::string::npos) << a.message;
    EXPECT_FALSE(client.driveOf("sdb"));
}

}  // namespace
}  // namespace vantrel
