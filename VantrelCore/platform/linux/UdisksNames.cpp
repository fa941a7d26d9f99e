#include "platform/linux/UdisksNames.h"

#include <cerrno>

namespace vantrel::udisks {
namespace {

bool isPlainByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string deviceNode(std::string_view kernelName) {
    std::string node = "/dev/";
    for (char c : kernelName) node += c == '!' ? '/' : c;
    return node;
}

std::string blockObjectPath(std::string_view kernelName) {
    static const char hex[] = "0123456789abcdef";
    std::string path = "/org/freedesktop/UDisks2/block_devices/";
    for (char c : kernelName) {
        const auto byte = static_cast<unsigned char>(c);
        if (isPlainByte(byte)) {
            path += c;
        } else {
            path += '_';
            path += hex[byte >> 4];
            path += hex[byte & 0xF];
        }
    }
    return path;
}

UdisksClient::Answer::Kind kindOfError(std::string_view errorName, int localError) {
    using Kind = UdisksClient::Answer::Kind;
    // A call that ran out of time on this side, whatever name it was given.
    if (localError == -ETIMEDOUT) return Kind::timedOut;
    const std::string_view udisks = "org.freedesktop.UDisks2.Error.";
    if (errorName.starts_with(udisks)) {
        const std::string_view what = errorName.substr(udisks.size());
        if (what == "DeviceBusy") return Kind::busy;
        // Unmounted meanwhile (by its user, or a file manager): what was
        // asked for holds.
        if (what == "NotMounted") return Kind::done;
        // Refused by polkit, whether or not a password would have helped
        // (no one is ever asked); a file system that another user mounted is
        // theirs to unmount.
        if (what.starts_with("NotAuthorized") || what == "MountedByOtherUser") return Kind::notAuthorized;
        if (what == "NotSupported") return Kind::unsupported;
        if (what == "Timedout") return Kind::timedOut;
        return Kind::failed;
    }
    const std::string_view bus = "org.freedesktop.DBus.Error.";
    if (errorName.starts_with(bus)) {
        const std::string_view what = errorName.substr(bus.size());
        if (what == "AccessDenied" || what == "AuthFailed" || what == "InteractiveAuthorizationRequired")
            return Kind::notAuthorized;
        // The object is not a file system, loop device or drive of that kind.
        if (what == "UnknownMethod" || what == "UnknownInterface" || what == "NotSupported") return Kind::unsupported;
        if (what == "NoReply" || what == "Timeout" || what == "TimedOut") return Kind::timedOut;
    }
    return Kind::failed;
}

std::string errorText(std::string_view errorName, std::string_view message) {
    std::string text(errorName);
    if (!message.empty()) {
        if (!text.empty()) text += ": ";
        text += message;
    }
    return text;
}

}  // namespace vantrel::udisks
