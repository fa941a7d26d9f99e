#include "platform/linux/KernelTables.h"

namespace vantrel::kernel {
namespace {

// Whether one "\ooo" stands at `i`, and the byte it stands for.
bool octalAt(std::string_view text, size_t i, char& byte) {
    if (text.size() - i < 4 || text[i] != '\\') return false;
    const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
    if (a < '0' || a > '3' || b < '0' || b > '7' || c < '0' || c > '7') return false;
    byte = static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
    return true;
}

}  // namespace

std::string unescapedOctal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char byte;
    for (size_t i = 0; i < text.size(); ++i) {
        if (octalAt(text, i, byte)) {
            out += byte;
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "upperdir=", "workdir=", one layer per "lowerdir+=" or "datadir+=" where
// the kernel lists them so, and "lowerdir=a:b", where a colon of a name is
// written "\072" (or, by older kernels, as the "\:" it was given, its
// backslash escaped).
std::vector<std::string> overlayLayers(const std::string& options) {
    std::vector<std::string> layers;
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string::npos) end = options.size();
        const std::string_view option(options.data() + start, end - start);
        start = end + 1;
        const size_t equals = option.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = option.substr(0, equals), raw = option.substr(equals + 1);
        if (key == "upperdir" || key == "workdir" || key == "lowerdir+" || key == "datadir+") {
            layers.push_back(unescapedOctal(raw));
        } else if (key == "lowerdir") {
            // The colons written as they are part the layers.
            std::string layer;
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw.compare(i, 5, "\\134:") == 0 || raw.compare(i, 2, "\\:") == 0) {
                    layer += ':';
                    i += raw[i + 1] == ':' ? 1 : 4;
                } else if (raw[i] == ':') {
                    layers.push_back(std::move(layer));
                    layer.clear();
                } else if (char byte; octalAt(raw, i, byte)) {
                    layer += byte;
                    i += 3;
                } else {
                    layer += raw[i];
                }
            }
            layers.push_back(std::move(layer));
        }
    }
    return layers;
}

std::vector<std::string> swapFiles(std::string_view swaps) {
    std::vector<std::string> files;
    size_t start = swaps.find('\n');  // after the heading
    while (start != std::string_view::npos && start + 1 < swaps.size()) {
        const size_t end = swaps.find('\n', start + 1);
        const std::string_view line =
            swaps.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
        start = end;
        // Filename Type Size Used Priority: the name has its spaces escaped,
        // and a removed swap file its mark.
        const size_t space = line.find_first_of(" \t");
        if (space == std::string_view::npos) continue;
        const size_t typeAt = line.find_first_not_of(" \t", space);
        const std::string_view type =
            typeAt == std::string_view::npos ? "" : line.substr(typeAt, line.find_first_of(" \t", typeAt) - typeAt);
        // A swap partition claims its device, which the release tells once
        // the file systems are unmounted.
        if (type != "file") continue;
        files.push_back(unescapedOctal(line.substr(0, space)));
    }
    return files;
}

}  // namespace vantrel::kernel
