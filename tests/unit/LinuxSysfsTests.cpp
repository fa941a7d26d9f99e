// The Linux disk adapters against a made-up /sys tree.
#include "catalog/DiskCatalog.h"
#include "catalog/PropertyList.h"
#include "platform/linux/LinuxDiskArbitration.h"
#include "platform/linux/LinuxDiskTools.h"
#include "platform/linux/LinuxSysfs.h"

#include "FakeSysTree.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using testing::FakeSys;


// The fake tree gives sdb1 a USB bus and a size of 62519296 sectors; the expected byte count is
// that times 512, and the partition must report sdb as its whole disk.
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
    // nameOfDevice goes from a device number back to a name: makedev(240, 17) must resolve to sdb1
    // in the fake tree.
    EXPECT_EQ(sysfs.nameOfDevice(makedev(240, 17)), "sdb1");
    EXPECT_TRUE(sysfs.isWholeDisk("sdb"));
    EXPECT_FALSE(sysfs.isWholeDisk("sdb1"));
    // Empty, parent-directory, relative-path and unknown names must each give no device rather
    // than resolving some other entry.
    for (const char* bad : {"", "..", "../sdb", "no-such"}) EXPECT_FALSE(sysfs.device(bad)) << bad;
}

// The command output is a property list; externalRoots maps each listed name to its whole disk, so
// dm-0 appearing under sdb shows that a holder of a partition is listed with that disk.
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

    // The mapper device is named with a /dev/ prefix here, and its physical store is reported
    // under the APFS keys, pointing at sdb1.
    auto mapper = PropertyList::parse(tools.info("/dev/dm-0", 10).output);
    std::vector<std::string> stores;
    mapper.root()["APFSPhysicalStores"].forEachValue(
        [&](PlistNode store) { stores.push_back(store["APFSPhysicalStore"].string().value_or("")); });
    EXPECT_EQ(stores, std::vector<std::string>{"sdb1"});

    EXPECT_EQ(PropertyList::parse(tools.info("vda", 10).output).root()["Internal"].boolean(), true);
    // An unknown name must give status 1.
    EXPECT_EQ(tools.info("nothing", 10).status, 1);
}

TEST_F(FakeSys, ArbitrationDescribesForTheCatalog) {
    LinuxDiskArbitration arbitration{LinuxSysfs(root.string())};
    DiskDescription card = arbitration.describe("mmcblk0");
    EXPECT_EQ(card.protocol, "Secure Digital");
    EXPECT_EQ(card.ejectable, true);
    // 31116288 sectors of 512 bytes, as the fake tree gives for the card.
    EXPECT_EQ(card.mediaSize, 31116288LL * 512);
    EXPECT_EQ(arbitration.wholeDisk("loop0p1"), "loop0");
    EXPECT_TRUE(arbitration.isWholeDiskName("loop0"));
    EXPECT_FALSE(arbitration.isWholeDiskName("loop0p1"));
}

}  // namespace
}  // namespace vantrel
