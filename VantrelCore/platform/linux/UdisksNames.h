#pragma once
#include "platform/linux/UdisksClient.h"

#include <string>
#include <string_view>

namespace vantrel::udisks {

// The names the udisks service and the bus use, and what they mean to us.

inline constexpr const char* service = "org.freedesktop.UDisks2";
inline constexpr const char* managerPath = "/org/freedesktop/UDisks2/Manager";

// The device node of a kernel name: "sdb1" is /dev/sdb1; a "!" in the kernel
// name stands for a folder ("cciss!c0d0" is /dev/cciss/c0d0).
std::string deviceNode(std::string_view kernelName);

// The object path the service gives a block device of that kernel name, for
// a service too old to look it up: every byte but letters, digits and "_" is
// written as "_" and two hexadecimal digits ("dm-0" is ".../dm_2d0").
std::string blockObjectPath(std::string_view kernelName);

// What an error that the bus or the service answered means. `localError` is
// the negative errno of a call that failed on this side (0 for a reply).
UdisksClient::Answer::Kind kindOfError(std::string_view errorName, int localError);

// The text shown for an error: its name, then the service's own words.
std::string errorText(std::string_view errorName, std::string_view message);

}  // namespace vantrel::udisks
