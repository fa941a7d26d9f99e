// The names of the udisks service and the bus, and what their errors mean.
#include "platform/linux/UdisksNames.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vantrel {
namespace {

using Kind = UdisksClient::Answer::Kind;

// deviceNode turns '!' into '/', so cciss!c0d0 gives /dev/cciss/c0d0. blockObjectPath keeps
// letters, digits and '_' and writes every other byte as '_' plus two lowercase hex digits: '-'
// gives _2d, '!' gives _21, '.' gives _2e, and byte 0xC3 gives _c3.
TEST(UdisksNames, DeviceNodesAndObjectPathsOfKernelNames) {
    struct Case {
        const char* kernelName;
        const char* node;
        const char* objectPath;
    };
    const Case cases[] = {
        {"sdb1", "/dev/sdb1", "/org/freedesktop/UDisks2/block_devices/sdb1"},
        {"loop12p3", "/dev/loop12p3", "/org/freedesktop/UDisks2/block_devices/loop12p3"},
        {"dm-0", "/dev/dm-0", "/org/freedesktop/UDisks2/block_devices/dm_2d0"},
        {"cciss!c0d0", "/dev/cciss/c0d0", "/org/freedesktop/UDisks2/block_devices/cciss_21c0d0"},
        {"nvme0n1_x", "/dev/nvme0n1_x", "/org/freedesktop/UDisks2/block_devices/nvme0n1_x"},
        {"a.b\xC3", "/dev/a.b\xC3", "/org/freedesktop/UDisks2/block_devices/a_2eb_c3"},
    };
    // Both names come from the same kernel name, so a case breaks if either derivation changes.
    for (const auto& c : cases) {
        EXPECT_EQ(udisks::deviceNode(c.kernelName), c.node) << c.kernelName;
        EXPECT_EQ(udisks::blockObjectPath(c.kernelName), c.objectPath) << c.kernelName;
    }
}

// The error name decides first, and only an exact match counts: "DeviceBusyish" and DeviceBusy
// under another prefix both fall to failed. MountedByOtherUser is notAuthorized although its local
// error is -EIO, and NotMounted counts as done. The local error decides only when the name is
// empty: -ETIMEDOUT gives timedOut, while -ENOTCONN gives failed.
TEST(UdisksNames, ErrorsMeanWhatTheCallerActsOn) {
    struct Case {
        const char* name;
        int localError;
        Kind kind;
    };
    const Case cases[] = {
        {"org.freedesktop.UDisks2.Error.DeviceBusy", -EBUSY, Kind::busy},
        {"org.freedesktop.UDisks2.Error.NotAuthorized", -EACCES, Kind::notAuthorized},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", -EACCES, Kind::notAuthorized},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", -EACCES, Kind::notAuthorized},
        {"org.freedesktop.UDisks2.Error.MountedByOtherUser", -EIO, Kind::notAuthorized},
        {"org.freedesktop.DBus.Error.AccessDenied", -EACCES, Kind::notAuthorized},
        {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", -EACCES, Kind::notAuthorized},
        {"org.freedesktop.UDisks2.Error.NotSupported", -EIO, Kind::unsupported},
        {"org.freedesktop.DBus.Error.UnknownMethod", -EBADR, Kind::unsupported},
        {"org.freedesktop.DBus.Error.UnknownInterface", -EBADR, Kind::unsupported},
        {"org.freedesktop.UDisks2.Error.Timedout", -EIO, Kind::timedOut},
        {"org.freedesktop.DBus.Error.NoReply", -ETIMEDOUT, Kind::timedOut},
        {"org.freedesktop.DBus.Error.Timeout", -ETIMEDOUT, Kind::timedOut},
        {"", -ETIMEDOUT, Kind::timedOut},
        {"org.freedesktop.UDisks2.Error.NotMounted", -EIO, Kind::done},
        {"org.freedesktop.UDisks2.Error.Failed", -EIO, Kind::failed},
        {"org.freedesktop.UDisks2.Error.AlreadyUnmounting", -EIO, Kind::failed},
        {"org.freedesktop.UDisks2.Error.Cancelled", -EIO, Kind::failed},
        {"org.freedesktop.DBus.Error.UnknownObject", -EBADR, Kind::failed},
        {"org.freedesktop.DBus.Error.ServiceUnknown", -EHOSTUNREACH, Kind::failed},
        {"System.Error.ECONNRESET", -ECONNRESET, Kind::failed},
        {"org.freedesktop.UDisks2.Error.DeviceBusyish", -EIO, Kind::failed},
        {"com.example.Error.DeviceBusy", -EIO, Kind::failed},
        {"", -ENOTCONN, Kind::failed},
    };
    // The name is streamed on failure; for the two empty-named cases the local error in the table
    // tells them apart.
    for (const auto& c : cases) EXPECT_EQ(udisks::kindOfError(c.name, c.localError), c.kind) << c.name;
}

// errorText joins the name and message with ": " when both are present. When either is empty it
// gives the other alone, without a separator.
TEST(UdisksNames, ErrorTextKeepsTheServiceWords) {
    EXPECT_EQ(
        udisks::errorText("org.freedesktop.UDisks2.Error.DeviceBusy", "Error unmounting /dev/loop3: target is busy"),
        "org.freedesktop.UDisks2.Error.DeviceBusy: Error unmounting /dev/loop3: target is busy");
    EXPECT_EQ(udisks::errorText("", "Connection timed out"), "Connection timed out");
    EXPECT_EQ(udisks::errorText("org.freedesktop.UDisks2.Error.Failed", ""), "org.freedesktop.UDisks2.Error.Failed");
}

}  // namespace
}  // namespace vantrel
