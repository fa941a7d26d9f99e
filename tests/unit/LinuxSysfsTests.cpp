// The Linux disk adapters against a made-up /sys tree.
#include "catalog/DiskCatalog.h"
#include "catalog/PropertyList.h"
#include "platform/linux/LinuxDiskArbitration.h"
#include "platform/linux/LinuxDiskTools.h"
#include "platform/linux/LinuxEjector.h"
#include "platform/linux/LinuxSysfs.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

class FakeSys : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("vantrel-sys-" + std::to_string(getpid()));
        fs::remove_all(root);
        for (const char* d : {"block", "class/block", "dev/block"}) fs::create_directories(root / d);
        const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block";
        disk(usb, "sdb", 8, 16, 62521344, "0", "Flash Drive");
        partition(usb, "sdb", "sdb1", 8, 17, 62519296);
        disk("devices/virtual/block", "dm-0", 254, 0, 62500000, "0", "");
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
        fs::create_directories(dir / "holders");
        links(name, bus + "/" + diskName + "/" + name, major, minor);
    }

    fs::path root;
};

TEST_F(FakeSys, DescribesDevicesFromTheirBus) {
    LinuxSysfs sysfs(root.string());
    auto sdb1 = sysfs.device("sdb1");
    ASSERT_TRUE(sdb1);
    EXPECT_EQ(sdb1->wholeDisk, "sdb");
    EXPECT_EQ(sdb1->protocol, "USB");
    EXPECT_EQ(sdb1->model, "Flash Drive");
    EXPECT_EQ(sdb1->size, 62519296LL * 512);
    EXPECT_TRUE(sdb1->isExternal());
    EXPECT_EQ(sysfs.device("mmcblk0")->protocol, "Secure Digital");
    EXPECT_EQ(sysfs.device("vda")->protocol, "Virtual Interface");
    EXPECT_FALSE(sysfs.device("vda")->isExternal());
    EXPECT_EQ(sysfs.device("loop0p1")->protocol, "Disk Image");
    EXPECT_FALSE(sysfs.device("loop0")->isExternal()) << "images are found as images, not as external disks";
    EXPECT_EQ(sysfs.nameOfDevice(makedev(8, 17)), "sdb1");
    EXPECT_TRUE(sysfs.isWholeDisk("sdb"));
    EXPECT_FALSE(sysfs.isWholeDisk("sdb1"));
    for (const char* bad : {"", "..", "../sdb", "no-such"}) EXPECT_FALSE(sysfs.device(bad)) << bad;
}

TEST_F(FakeSys, ExternalListNestsPartitionsAndHolders) {
    LinuxDiskTools tools{LinuxSysfs(root.string())};
    CommandResult r = tools.listExternalPhysical(15);
    ASSERT_EQ(r.status, 0);
    RootMap roots = DiskCatalog::externalRoots(PropertyList::parse(r.output).root());
    EXPECT_EQ(roots, (RootMap{{"sdb", {"sdb"}},
                              {"sdb1", {"sdb"}},
                              {"dm-0", {"sdb"}},
                              {"mmcblk0", {"mmcblk0"}}}))
        << "internal disks, images and empty readers stay out";
}

TEST_F(FakeSys, InfoAnswersForImagesAndMapperDevices) {
    LinuxDiskTools tools{LinuxSysfs(root.string())};
    auto image = PropertyList::parse(tools.info("loop0p1", 10).output);
    EXPECT_EQ(image.root()["BusProtocol"].string(), "Disk Image");
    EXPECT_EQ(image.root()["Internal"].boolean(), false);
    EXPECT_EQ(image.root()["ParentWholeDisk"].string(), "loop0");

    auto mapper = PropertyList::parse(tools.info("/dev/dm-0", 10).output);
    std::vector<std::string> stores;
    mapper.root()["APFSPhysicalStores"].forEachValue(
        [&](PlistNode store) { stores.push_back(store["APFSPhysicalStore"].string().value_or("")); });
    EXPECT_EQ(stores, std::vector<std::string>{"sdb1"});

    EXPECT_EQ(PropertyList::parse(tools.info("vda", 10).output).root()["Internal"].boolean(), true);
    EXPECT_EQ(tools.info("nothing", 10).status, 1);
}

TEST_F(FakeSys, ArbitrationDescribesForTheCatalog) {
    LinuxDiskArbitration arbitration{LinuxSysfs(root.string())};
    DiskDescription card = arbitration.describe("mmcblk0");
    EXPECT_EQ(card.protocol, "Secure Digital");
    EXPECT_EQ(card.ejectable, true);
    EXPECT_EQ(card.mediaSize, 31116288LL * 512);
    EXPECT_EQ(arbitration.wholeDisk("loop0p1"), "loop0");
    EXPECT_TRUE(arbitration.isWholeDiskName("loop0"));
    EXPECT_FALSE(arbitration.isWholeDiskName("loop0p1"));
}

// The ejection through udisks, against a stand-in for udisksctl that
// records what it is asked and answers as told.
TEST_F(FakeSys, EjectsThroughUdisksWhenItAnswers) {
    const fs::path log = root / "calls";
    const fs::path udisksctl = root / "udisksctl";
    std::ofstream(udisksctl) << "#!/bin/sh\n"
                                "echo \"$*\" >> '"
                             << log.string()
                             << "'\n"
                                "case \"$1\" in unmount) [ -e '"
                             << (root / "busy").string()
                             << "' ] && { echo \"Error unmounting $3: target is busy\" >&2; exit 1; } ;; esac\n"
                                "exit 0\n";
    fs::permissions(udisksctl, fs::perms::owner_all);
    const fs::path mountinfo = root / "mountinfo";
    std::ofstream(mountinfo) << "22 1 252:1 / / rw,relatime - ext4 /dev/vda1 rw\n"
                                "36 22 8:17 / /media/me/STICK rw,relatime - vfat /dev/sdb1 rw\n"
                                "37 22 254:0 / /media/me/SECRET rw,relatime - ext4 /dev/mapper/secret rw\n";
    EjectionTools tools{udisksctl.string(), "/bin/false", "/bin/false", mountinfo.string()};
    LinuxDiskTools diskTools{LinuxSysfs(root.string()), tools};
    auto calls = [&] {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(log);
        return text;
    };

    std::ofstream(root / "busy").close();
    CommandResult refused = diskTools.eject("sdb", 35);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.text().find("target is busy"), std::string::npos) << refused.text();
    EXPECT_EQ(calls(),
              "status\n"
              "unmount --block-device /dev/dm-0 --no-user-interaction\n"
              "unmount --block-device /dev/sdb1 --no-user-interaction\n")
        << "every volume is tried; nothing is released";

    fs::remove(root / "busy");
    fs::remove_all(root / "devices/virtual/block/dm-0/slaves/sdb1");
    fs::remove_all(root / "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1/holders/dm-0");
    std::ofstream(mountinfo) << "36 22 8:17 / /media/me/STICK rw,relatime - vfat /dev/sdb1 rw\n";
    CommandResult ejected = diskTools.eject("sdb", 35);
    EXPECT_EQ(ejected.status, 0) << ejected.text();
    EXPECT_EQ(calls(),
              "status\n"
              "unmount --block-device /dev/sdb1 --no-user-interaction\n"
              "power-off --block-device /dev/sdb --no-user-interaction\n");
}

}  // namespace
}  // namespace vantrel
