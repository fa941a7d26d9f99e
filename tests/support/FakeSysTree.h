#pragma once
// A made-up /sys tree with a USB stick (sdb, its partition sdb1 and a
// mapper device dm-0 on it), an SD card, a card reader without a medium, a
// virtual disk and a loop device with a partition. The stick and the mapper
// device have numbers of the experimental range, which no device of the
// machine running the tests has: the ejection looks at real processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vantrel::testing {

namespace fs = std::filesystem;

class FakeSys : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("vantrel-sys-" + std::to_string(getpid()));
        fs::remove_all(root);
        for (const char* d : {"block", "class/block", "dev/block"}) fs::create_directories(root / d);
        const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block";
        disk(usb, "sdb", 240, 16, 62521344, "0", "Flash Drive");
        partition(usb, "sdb", "sdb1", 240, 17, 62519296);
        disk("devices/virtual/block", "dm-0", 241, 0, 62500000, "0", "");
        fs::create_directories(root / usb / "sdb/sdb1/holders/dm-0");
        fs::create_directories(root / "devices/virtual/block/dm-0/slaves/sdb1");
        disk("devices/platform/mmc_host/mmc0/mmc0:0001/block", "mmcblk0", 179, 0, 31116288, "0", "SD32G");
        disk(usb, "sdc", 8, 32, 0, "1", "Card Reader");  // no medium
        disk("devices/pci0000:00/0000:00:05.0/virtio2/block", "vda", 252, 0, 41943040, "0", "");
        disk("devices/virtual/block", "loop0", 7, 0, 81920, "0", "");
        partition("devices/virtual/block", "loop0", "loop0p1", 259, 0, 79872);
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const fs::path& file, const std::string& value) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << value << "\n";
    }
    void links(const std::string& name, const std::string& target, int major, int minor) {
        fs::create_directory_symlink("../../" + target, root / "class/block" / name);
        fs::create_directory_symlink("../../" + target, root / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)));
    }
    void disk(const std::string& bus, const std::string& name, int major, int minor, long sectors,
              const std::string& removable, const std::string& model) {
        const fs::path dir = root / bus / name;
        write(dir / "size", std::to_string(sectors));
        write(dir / "removable", removable);
        write(dir / "dev", std::to_string(major) + ":" + std::to_string(minor));
        write(dir / "diskseq", std::to_string(++sequence));
        if (!model.empty()) write(dir / "device/model", model);
        fs::create_directories(dir / "holders");
        fs::create_directories(dir / "slaves");
        fs::create_directory_symlink("../" + bus + "/" + name, root / "block" / name);
        links(name, bus + "/" + name, major, minor);
    }
    void partition(const std::string& bus, const std::string& diskName, const std::string& name, int major, int minor,
                   long sectors) {
        const fs::path dir = root / bus / diskName / name;
        write(dir / "size", std::to_string(sectors));
        write(dir / "partition", "1");
        write(dir / "dev", std::to_string(major) + ":" + std::to_string(minor));
        fs::create_directories(dir / "holders");
        links(name, bus + "/" + diskName + "/" + name, major, minor);
    }

    fs::path root;
    int sequence = 0;
};

}  // namespace vantrel::testing
