#include "platform/linux/UdevDatabase.h"

#include "platform/linux/UdevLibrary.h"

#include <unistd.h>

namespace vantrel {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool UdevDatabase::running() {
    // As libudev itself tells. A user may not connect to the socket, so
    // whether the daemon behind it still listens cannot be asked.
    return ::access("/run/udev/control", F_OK) == 0;
}

std::map<std::string, std::string> UdevDatabase::properties(const std::string& sysname,
                                                            const std::vector<std::string>& keys) {
    std::map<std::string, std::string> values;
    if (!running()) return values;
    const UdevLibrary* lib = UdevLibrary::get();
    if (!lib) return values;
    udev* context = lib->newContext();
    if (!context) return values;
    if (udev_device* device = lib->deviceFromName(context, "block", sysname.c_str())) {
        // A device that udev has not yet handled has no record, or the one
        // of what was there before under the same name.
        if (lib->isInitialized(device) > 0) {
            for (const auto& key : keys)
                if (const char* value = lib->property(device, key.c_str())) values.emplace(key, value);
        }
        lib->unrefDevice(device);
    }
    lib->unrefContext(context);
    return values;
}

std::string decodeUdevValue(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
            const int high = hexDigit(encoded[i + 2]);
            const int low = hexDigit(encoded[i + 3]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        out += encoded[i];
    }
    return out;
}

}  // namespace vantrel
