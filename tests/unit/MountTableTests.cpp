// The mount table as the Linux adapters read it, from made-up mountinfo files.
#include "platform/linux/MountTable.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

class Mountinfo : public ::testing::Test {
protected:
    void TearDown() override { fs::remove(file); }
    MountTable parse(const std::string& text) {
        std::ofstream(file) << text;
        return MountTable::read(file.string());
    }
    fs::path file = fs::temp_directory_path() / ("vantrel-mountinfo-" + std::to_string(getpid()));
};

TEST_F(Mountinfo, EachMountPointOnceWithTheTopOfItsStack) {
    const MountTable view = parse(
        "22 1 252:1 / / rw,relatime - ext4 /dev/vda1 rw\n"
        "30 22 7:3 / /media/me/A rw,relatime - ext4 /dev/loop3 rw\n"
        "31 30 7:4 / /media/me/A rw,relatime - vfat /dev/loop4 rw\n"
        "32 22 7:6 / /media/me/odd\\040name rw,relatime - ext4 /dev/loop6 rw\n"
        // Listed before the mount it covers, as propagation can leave it.
        "41 40 7:8 / /media/me/B rw,relatime - ext4 /dev/loop8 rw\n"
        "40 22 7:7 / /media/me/B rw,relatime - ext4 /dev/loop7 rw\n");
    EXPECT_EQ(view.targets(), (std::vector<std::string>{"/", "/media/me/A", "/media/me/odd name", "/media/me/B"}));
    ASSERT_TRUE(view.visibleAt("/media/me/A"));
    EXPECT_EQ(view.visibleAt("/media/me/A")->source, "/dev/loop4");
    EXPECT_EQ(view.visibleAt("/media/me/A")->device, makedev(7, 4));
    EXPECT_EQ(view.visibleAt("/media/me/B")->source, "/dev/loop8");
    EXPECT_EQ(view.visibleAt("/media/me/odd name")->type, "ext4");
    EXPECT_FALSE(view.visibleAt("/media/me"));
    EXPECT_FALSE(view.visibleAt("/media/me/A/inside"));
}

// Ids no kernel writes (libmount gives 0 to both of two lines it cannot read
// whole) still leave a mount at its path: the last in table order.
TEST_F(Mountinfo, OddIdsStillLeaveAMountAtItsPath) {
    const struct {
        const char* name;
        const char* table;
        const char* source;
    } cases[] = {
        {"each the other's parent",
         "22 1 252:1 / / rw - ext4 /dev/vda1 rw\n"
         "51 50 7:10 / /media/me/C rw - ext4 /dev/loop10 rw\n"
         "50 51 7:9 / /media/me/C rw - ext4 /dev/loop9 rw\n",
         "/dev/loop9"},
        {"one id twice, its own parent",
         "60 60 7:11 / /media/me/C rw - ext4 /dev/loop11 rw\n"
         "60 60 7:12 / /media/me/C rw - ext4 /dev/loop12 rw\n",
         "/dev/loop12"},
    };
    for (const auto& c : cases) {
        const MountTable view = parse(c.table);
        const MountEntry* top = view.visibleAt("/media/me/C");
        ASSERT_TRUE(top) << c.name;
        EXPECT_EQ(top->source, c.source) << c.name;
    }
}

// The peer group a mount shares its events with and the one it receives
// them from, read from the optional fields; 0 for none, and for a number no
// group has.
TEST_F(Mountinfo, PropagationGroupsFromTheOptionalFields) {
    const struct {
        const char* fields;
        int shared;
        int master;
    } cases[] = {
        {"", 0, 0},
        {"shared:3", 3, 0},
        {"shared:3 master:1", 3, 1},
        {"master:12 propagate_from:5", 0, 12},
        {"unbindable", 0, 0},
        {"xshared:4 noshared:5", 0, 0},
        {"shared:2147483647", 2147483647, 0},
        {"shared:2147483648 master:44444444444444444444", 0, 0},
        {"shared:-3 master:+4", 0, 0},
    };
    for (const auto& c : cases) {
        const std::string fields = *c.fields ? std::string(c.fields) + " " : "";
        const MountTable view =
            parse("60 22 8:17 / /media/me/S rw,relatime " + fields + "- vfat /dev/sdb1 rw\n");
        ASSERT_EQ(view.entries().size(), 1U) << c.fields;
        EXPECT_EQ(view.entries()[0].sharedGroup, c.shared) << c.fields;
        EXPECT_EQ(view.entries()[0].masterGroup, c.master) << c.fields;
    }
}

TEST_F(Mountinfo, UnreadableTableIsEmpty) {
    EXPECT_TRUE(MountTable::read("/nonexistent/mountinfo").entries().empty());
    EXPECT_TRUE(parse("").targets().empty());
}

// What may wait on a server or a daemon is told from the type and source
// alone, before anything touches the path.
TEST(MountEntry, LocalAndWhoAnswersFromTypeAndSource) {
    struct Case {
        const char* type;
        const char* source;
        bool local;
        bool userSpace;
    };
    const Case cases[] = {
        {"ext4", "/dev/sdb1", true, false},
        {"vfat", "/dev/mmcblk0p1", true, false},
        {"btrfs", "/dev/loop3", true, false},
        {"tmpfs", "tmpfs", true, false},
        {"fuseblk", "/dev/sdb2", true, true},  // ntfs-3g reads a local disk
        {"virtiofs", "hostshare", true, true},
        {"fuse.sshfs", "me@host:", false, true},
        {"fuse.rclone", "drive:", false, true},
        {"fuse", "vantrel-test", false, true},
        {"fuse.vantrel-test", "vantrel-test", false, true},
        {"nfs", "server:/export", false, false},
        {"nfs4", "server:/export", false, false},
        {"cifs", "//nas/photos", false, false},
        {"smb3", "//nas/photos", false, false},
        {"9p", "hostshare", false, false},
        {"ceph", "10.0.0.1:/", false, false},
        {"afs", "#cell:root.cell", false, false},
        {"autofs", "systemd-1", false, false},
        {"unknown", "//nas/share", false, false},
    };
    for (const auto& c : cases) {
        MountEntry m;
        m.type = c.type;
        m.source = c.source;
        EXPECT_EQ(m.isLocal(), c.local) << c.type << " " << c.source;
        EXPECT_EQ(m.isServedFromUserSpace(), c.userSpace) << c.type << " " << c.source;
    }
}

TEST(MountTable, CurrentTableIsKeptWhileNothingChanges) {
    const auto first = MountTable::current();
    ASSERT_FALSE(first->entries().empty()) << "this process has mounts";
    EXPECT_TRUE(first->visibleAt("/"));
    // Others may mount meanwhile on this machine; two calls in a row see the
    // same table almost always, and then it must be the same object.
    bool kept = false;
    for (int attempt = 0; attempt < 50 && !kept; ++attempt) {
        const auto a = MountTable::current();
        kept = MountTable::current() == a;
    }
    EXPECT_TRUE(kept) << "the table was read again although no mount changed";
}

}  // namespace
}  // namespace vantrel
