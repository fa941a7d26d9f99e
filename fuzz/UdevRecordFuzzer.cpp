// Feeds arbitrary text to the reading of udev's record of a block device,
// as its database keeps it ("E:KEY=VALUE" lines): the label and the UUID it
// gives are never empty, and the encoded forms win. The same bytes as an
// encoded value: decoding never lengthens it, and bytes that udev wrote as
// "\xNN" come back as they were.
#include "FuzzCheck.h"
#include "platform/linux/UdevDatabase.h"
#include "platform/linux/VolumeLabels.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::map<std::string, std::string> record;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (line.starts_with("E:") && equals != std::string_view::npos)
            record[std::string(line.substr(2, equals - 2))] = std::string(line.substr(equals + 1));
    }
    for (const unsigned long magic : {0UL, 0x4D44UL, 0xEF53UL, 0x2011BAB0UL}) {
        const auto labels = volumeLabelsFromUdev(record, magic);
        if (!labels) continue;
        FUZZ_CHECK(!labels->label || !labels->label->empty());
        FUZZ_CHECK(!labels->uuid || !labels->uuid->empty());
        if (const auto encoded = record.find("ID_FS_LABEL_ENC"); encoded != record.end()) {
            const std::string decoded = decodeUdevValue(encoded->second);
            if (!decoded.empty()) FUZZ_CHECK(labels->label == decoded);
        }
    }

    FUZZ_CHECK(decodeUdevValue(text).size() <= text.size());
    std::string encoded;
    for (const char c : text) {
        char byte[5];
        std::snprintf(byte, sizeof byte, "\\x%02x", static_cast<unsigned char>(c));
        encoded += byte;
    }
    FUZZ_CHECK(decodeUdevValue(encoded) == text);
    if (text.find('\\') == std::string_view::npos) FUZZ_CHECK(decodeUdevValue(text) == text);
    return 0;
}
