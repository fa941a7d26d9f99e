/*
 * Tests DiskCatalog on a FakeSystem whose ports stand in for mount listings, disk arbitration
 * descriptions and the disk tool's property-list output. A parameterised table of situations
 * checks how volumes are grouped under whole disks, named, given a kind and size, ordered and
 * filtered; other tests cover listing failures, the root map built from the disk tool's nested
 * lists, property-list strings holding NUL, and the SD card rule. The DriveLookup fixture lists
 * one drive with two volumes, then changes the fake to test validate, containing and
 * remainingVolumes against a fresh listing.
 */
#include "ErrorText.h"
#include "FakePorts.h"
#include "catalog/DiskCatalog.h"
#include "json/JsonPrinter.h"
#include "text/L10n.h"
#include "text/VantrelError.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantrel {
namespace {

using testing::FakeSystem;
using testing::errorOf;
using testing::plist;

// A disk-tool result that ended with status 0 and did not time out: the output goes to stdout and
// stderr is empty.
CommandResult ok(const std::string& output) { return CommandResult{0, output, "", false}; }

// Wraps the entries in a dictionary and then in a whole property-list document.
std::string infoPlist(const std::string& entries) { return plist("<dict>" + entries + "</dict>"); }

// Drives reduced to what a situation decides: whole disk, kind, size, and
// each volume's device and name, in listing order.
std::string summary(const std::vector<Drive>& drives) {
    // For example "disk4 Disque externe 500107862016 [Travel] disk4s1=Travel; ": the drive's
    // device, kind text, total bytes, its name in brackets, then each volume.
    std::string out;
    for (const auto& d : drives) {
        out += d.bsdName + " " + d.kind + " " + std::to_string(d.totalBytes) + " [" + d.name + "]";
        for (const auto& v : d.volumes) out += " " + v.bsdName + "=" + v.name;
        out += "; ";
    }
    return out;
}

// An empty expected string means the situation yields no drive at all.
struct Situation {
    const char* name;
    std::function<void(FakeSystem&)> setUp;
    const char* expected;
};

const Situation situations[] = {
    {"one partition of an external disk",
     [](FakeSystem& s) {
         // disk4 is reported as an external whole disk; the mount gives the path, the volume's
         // device, its whole disk, its name and a number.
         s.setExternalDisks({"disk4"});
         s.mount("/Volumes/Travel", "disk4s1", "disk4", "Travel", 77);
         // The last value of the description, the media size, becomes the drive's total bytes.
         s.arbitration.descriptions["disk4"] = {"USB", "Portable SSD", false, true, 500107862016};
     },
     "disk4 Disque externe 500107862016 [Travel] disk4s1=Travel; "},
    {"removable medium",
     [](FakeSystem& s) {
         s.setExternalDisks({"disk4"});
         s.mount("/Volumes/Stick", "disk4s1", "disk4", "Stick", 77);
         // The same disk with the third value true is shown with the kind "Support amovible"
         // instead of "Disque externe".
         s.arbitration.descriptions["disk4"] = {"USB", "Flash", true, true, 16000000000};
     },
     "disk4 Support amovible 16000000000 [Stick] disk4s1=Stick; "},
    {"two volumes ordered by number, not by character",
     [](FakeSystem& s) {
         s.setExternalDisks({"disk5"});
         // Mounted in reverse order: the volumes and the bracketed name follow numeric order, 9
         // before 10. Without a description, the total of 1000 is the volume capacity standing in.
         s.mount("/Volumes/Photos 10", "disk5s2", "disk5", "Photos 10", 80);
         s.mount("/Volumes/Photos 9", "disk5s1", "disk5", "Photos 9", 81);
     },
     "disk5 Disque externe 1000 [Photos 9, Photos 10] disk5s1=Photos 9 disk5s2=Photos 10; "},
    {"one file system at several folders is named once",
     [](FakeSystem& s) {
         s.setExternalDisks({"disk5"});
         // Two folders of disk5s1 are both listed as volumes, but the name holds X once for
         // disk5s1 and once for disk5s2, giving "[X, X]".
         s.mount("/Volumes/X", "disk5s1", "disk5", "X", 80);
         s.mount("/Volumes/X 1", "disk5s1", "disk5", "X", 80);
         s.mount("/Volumes/Y", "disk5s2", "disk5", "X", 81);
     },
     "disk5 Disque externe 1000 [X, X] disk5s1=X disk5s1=X disk5s2=X; "},
    {"drives ordered by name, case ignored",
     [](FakeSystem& s) {
         s.setExternalDisks({"disk4", "disk5", "disk6"});
         s.mount("/Volumes/zeta", "disk4s1", "disk4", "zeta", 70);
         s.mount("/Volumes/Disk 10", "disk5s1", "disk5", "Disk 10", 71);
         s.mount("/Volumes/disk 2", "disk6s1", "disk6", "disk 2", 72);
     },
     "disk6 Disque externe 1000 [disk 2] disk6s1=disk 2; disk5 Disque externe 1000 [Disk 10] disk5s1=Disk 10; "
     "disk4 Disque externe 1000 [zeta] disk4s1=zeta; "},
    {"APFS volume found through its physical store",
     [](FakeSystem& s) {
         // No external disk is set: the disk tool's listing places disk4s2 under disk4. disk6s1 is
         // not in the listing, so the info for its mount point, which names disk4s2 as its
         // physical store, ties it to disk4.
         s.diskTools.listResult = ok(plist(
             "<dict><key>AllDisksAndPartitions</key><array><dict><key>DeviceIdentifier</key><string>disk4</string>"
             "<key>Partitions</key><array><dict><key>DeviceIdentifier</key><string>disk4s2</string></dict></array>"
             "</dict></array></dict>"));
         s.mount("/Volumes/Backup", "disk6s1", "disk6", "Backup", 90);
         s.diskTools.infoResults["/Volumes/Backup"] = ok(infoPlist(
             "<key>APFSPhysicalStores</key><array><dict><key>APFSPhysicalStore</key><string>disk4s2</string></dict>"
             "</array><key>BusProtocol</key><string>USB</string><key>Internal</key><false/>"));
         s.arbitration.wholeDisks["disk4"] = "disk4";
         s.arbitration.descriptions["disk4"] = {"USB", "", false, true, 2000398934016};
     },
     "disk4 Disque externe 2000398934016 [Backup] disk6s1=Backup; "},
    {"SD card in a built-in reader",
     [](FakeSystem& s) {
         // Without any listing, the description alone (Secure Digital, both flags true) makes this
         // a drive of kind "Carte SD".
         s.mount("/Volumes/NIKON", "disk7s1", "disk7", "NIKON", 91);
         s.arbitration.descriptions["disk7"] = {"Secure Digital", "SD Card Reader", true, true, 64000000000};
     },
     "disk7 Carte SD 64000000000 [NIKON] disk7s1=NIKON; "},
    {"mounted disk image",
     [](FakeSystem& s) {
         // The info result reports the Disk Image bus, and the drive is shown as a disk image.
         s.mount("/Volumes/Installer", "disk8s1", "disk8", "Installer", 92);
         s.arbitration.descriptions["disk8"] = {"Disk Image", "", false, true, 100000};
         s.diskTools.infoResults["/Volumes/Installer"] =
             ok(infoPlist("<key>BusProtocol</key><string>Disk Image</string><key>Internal</key><false/>"));
     },
     "disk8 Image disque 100000 [Installer] disk8s1=Installer; "},
    {"APFS volume of a disk image, found through the store's parent",
     [](FakeSystem& s) {
         // Two info lookups are chained: the mount path gives the store disk8s2, then the info for
         // disk8s2 gives its parent whole disk disk8.
         s.mount("/Volumes/Image", "disk9s1", "disk9", "Image", 93);
         s.arbitration.wholeDisks["disk8"] = "disk8";
         s.arbitration.descriptions["disk8"] = {"Disk Image", "", false, true, 5000};
         s.diskTools.infoResults["/Volumes/Image"] = ok(infoPlist(
             "<key>APFSPhysicalStores</key><array><dict><key>APFSPhysicalStore</key><string>disk8s2</string></dict>"
             "</array>"));
         s.diskTools.infoResults["disk8s2"] = ok(infoPlist(
             "<key>BusProtocol</key><string>Disk Image</string><key>Internal</key><false/>"
             "<key>ParentWholeDisk</key><string>disk8</string>"));
     },
     "disk8 Image disque 5000 [Image] disk9s1=Image; "},
    {"volumes outside the mount roots, on the network, or not examinable",
     [](FakeSystem& s) {
         s.setExternalDisks({"disk4"});
         // Each of the first four volumes is dropped for its own reason: "/" is outside /Volumes,
         // Share is not local, Gone has 0 as its last number, and Locked has no resources. Only
         // Kept remains.
         s.mount("/", "disk1s1", "disk4", "Macintosh HD", 1);
         s.mount("/Volumes/Share", "disk4s2", "disk4", "Share", 2);
         s.volumes.resourcesByPath["/Volumes/Share"].isLocal = false;
         s.mount("/Volumes/Gone", "disk4s3", "disk4", "Gone", 0);
         s.mount("/Volumes/Locked", "disk4s4", "disk4", "Locked", 4);
         s.volumes.resourcesByPath.erase("/Volumes/Locked");
         s.mount("/Volumes/Kept", "disk4s5", "disk4", "Kept", 5);
     },
     "disk4 Disque externe 1000 [Kept] disk4s5=Kept; "},
    {"volume claimed by two whole disks is dropped",
     [](FakeSystem& s) {
         // disk10 is reachable from disk4 directly and from a partition of disk5, so disk10s1 has
         // two roots and no drive is listed.
         s.diskTools.listResult = ok(plist(
             "<dict><key>AllDisksAndPartitions</key><array>"
             "<dict><key>DeviceIdentifier</key><string>disk4</string><key>APFSContainerReference</key>"
             "<string>disk10</string></dict>"
             "<dict><key>DeviceIdentifier</key><string>disk5</string><key>Partitions</key><array><dict>"
             "<key>APFSContainerReference</key><string>disk10</string></dict></array></dict>"
             "</array></dict>"));
         s.mount("/Volumes/Twice", "disk10s1", "disk10", "Twice", 6);
     },
     ""},
    {"root that is not a whole disk name is dropped",
     [](FakeSystem& s) {
         // A root named like a partition is not accepted as a whole disk, so its volume is
         // dropped.
         s.setExternalDisks({"disk4s9"});
         s.mount("/Volumes/Odd", "disk4s9", "disk4s9", "Odd", 7);
     },
     ""},
};

// Lets googletest print a situation by its name.
void PrintTo(const Situation& s, std::ostream* os) { *os << s.name; }

class DiskCatalogSituations : public ::testing::TestWithParam<Situation> {};

// Each situation gets a fresh FakeSystem, so no setUp leaks into another.
TEST_P(DiskCatalogSituations, ListsWhatTheSituationHolds) {
    FakeSystem system;
    GetParam().setUp(system);
    EXPECT_EQ(summary(DiskCatalog::list(system.ports)), GetParam().expected);
}

// Test names must be identifiers, so every character that is not alphanumeric becomes '_'; the
// cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Catalog, DiskCatalogSituations, ::testing::ValuesIn(situations),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(DiskCatalog, VolumeRecordCarriesResourcesAndUnknownCapacity) {
    FakeSystem system;
    system.setExternalDisks({"disk4"});
    // With availableBytes cleared, the record holds -1 and storage() is empty. With the resource
    // name cleared, the record is still named Data, and readOnly becomes its last field.
    system.mount("/Volumes/Data", "disk4s1", "disk4", "Data", 16777232, 1000, 400);
    system.volumes.resourcesByPath["/Volumes/Data"].availableBytes.reset();
    system.volumes.resourcesByPath["/Volumes/Data"].readOnly = true;
    system.volumes.resourcesByPath["/Volumes/Data"].name.reset();
    auto drives = DiskCatalog::list(system.ports);
    ASSERT_EQ(drives.size(), 1u);
    const MountedVolume& v = drives[0].primaryVolume();
    EXPECT_EQ(v, (MountedVolume{"Data", "/Volumes/Data", "disk4s1", "UUID-disk4s1", 16777232, 1000, -1, true}));
    EXPECT_FALSE(v.storage().has_value());
    EXPECT_EQ(drives[0].totalBytes, 1000) << "without a media size the volume's capacity stands in";
    EXPECT_EQ(drives[0].icon(), "externaldrive.fill");
}

// disk4 is explained by the listing and disk7 by its SD description, so the disk tool is asked for
// the listing once and never for info.
TEST(DiskCatalog, AsksTheDiskToolOnlyForUnexplainedVolumes) {
    FakeSystem system;
    system.setExternalDisks({"disk4"});
    system.mount("/Volumes/A", "disk4s1", "disk4", "A", 1);
    system.mount("/Volumes/Card", "disk7s1", "disk7", "Card", 2);
    system.arbitration.descriptions["disk7"] = {"Secure Digital", "", true, true, 1};
    DiskCatalog::list(system.ports);
    EXPECT_EQ(system.diskTools.listCalls, 1);
    EXPECT_TRUE(system.diskTools.infoCalls.empty());
}

// Each failure shows as a VantrelError whose message is the localised text for the key, except
// unparsable bytes, which throw PropertyListError.
TEST(DiskCatalog, ListFailuresAreReported) {
    struct Case {
        const char* name;
        std::function<void(FakeSystem&)> setUp;
        const char* key;  // nullptr: a property-list error
    };
    const Case cases[] = {
        {"no session", [](FakeSystem& s) { s.arbitration.sessionAvailable = false; },
         "drive.identificationUnavailable"},
        {"status 1", [](FakeSystem& s) { s.diskTools.listResult.status = 1; }, "drive.listUnavailable"},
        {"timed out", [](FakeSystem& s) { s.diskTools.listResult.timedOut = true; }, "drive.listUnavailable"},
        {"not a dictionary",
         [](FakeSystem& s) { s.diskTools.listResult = ok(plist("<array><string>disk4</string></array>")); },
         "drive.listUnavailable"},
        {"not a property list", [](FakeSystem& s) { s.diskTools.listResult = ok("garbage"); }, nullptr},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        system.mount("/Volumes/A", "disk4s1", "disk4", "A", 1);
        c.setUp(system);
        if (c.key) {
            try {
                DiskCatalog::list(system.ports);
                ADD_FAILURE() << c.name << ": no error";
            } catch (const VantrelError& e) {
                EXPECT_EQ(std::string(e.what()), L10n::text(c.key)) << c.name;
            }
        } else {
            EXPECT_THROW(DiskCatalog::list(system.ports), PropertyListError) << c.name;
        }
    }
}

// The walk follows Partitions, APFSContainerReference, APFSVolumes and APFSPhysicalStores and
// skips entries without a DeviceIdentifier. disk6s1 is reached from disk4 through its container
// and from disk5 as a store, so it maps to both roots.
TEST(DiskCatalog, ExternalRootsFollowEveryNestedList) {
    auto list = PropertyList::parse(plist(
        "<dict><key>AllDisksAndPartitions</key><array>"
        "<dict><key>DeviceIdentifier</key><string>disk4</string><key>Partitions</key><array>"
        "<dict><key>DeviceIdentifier</key><string>disk4s1</string></dict>"
        "<dict><key>DeviceIdentifier</key><string>disk4s2</string><key>APFSContainerReference</key>"
        "<string>disk6</string><key>APFSVolumes</key><array><dict><key>DeviceIdentifier</key>"
        "<string>disk6s1</string></dict></array></dict></array></dict>"
        "<dict><key>DeviceIdentifier</key><string>disk5</string><key>APFSPhysicalStores</key><array>"
        "<dict><key>DeviceIdentifier</key><string>disk6s1</string></dict></array></dict>"
        "<dict><key>Content</key><string>no identifier</string></dict>"
        "</array></dict>"));
    RootMap roots = DiskCatalog::externalRoots(list.root());
    EXPECT_EQ(roots, (RootMap{{"disk4", {"disk4"}},
                              {"disk4s1", {"disk4"}},
                              {"disk4s2", {"disk4"}},
                              {"disk6", {"disk4"}},
                              {"disk6s1", {"disk4", "disk5"}},
                              {"disk5", {"disk5"}}}));
    // A dictionary without AllDisksAndPartitions yields an empty map.
    EXPECT_TRUE(DiskCatalog::externalRoots(PropertyList::parse(plist("<dict/>")).root()).empty());
}

// Strings are read whole, by their length, and dictionaries without their
// keys: in a binary list, a string or a key in UTF-16 may hold a NUL
// character, which libplist's own copies of them assert against.
TEST(PropertyList, ReadsStringsAndKeysHoldingNul) {
    // {"DeviceIdentifier": "\u00e9\0b", "\u00e9\0": "x"} in the binary form.
    static const unsigned char binary[] = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd2, 0x01, 0x02, 0x03, 0x04, 0x5f, 0x10, 0x10, 0x44,
        0x65, 0x76, 0x69, 0x63, 0x65, 0x49, 0x64, 0x65, 0x6e, 0x74, 0x69, 0x66, 0x69, 0x65, 0x72, 0x62, 0x00,
        0xe9, 0x00, 0x00, 0x63, 0x00, 0xe9, 0x00, 0x00, 0x00, 0x62, 0x51, 0x78, 0x08, 0x0d, 0x20, 0x25, 0x2c,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2e};
    // values counts what forEachValue visits in the root dictionary; the binary case has one more
    // entry, whose key itself holds a NUL.
    const struct {
        const char* name;
        std::string bytes;
        std::string identifier;
        size_t values;
    } cases[] = {
        {"XML", plist("<dict><key>DeviceIdentifier</key><string>sdb</string></dict>"), "sdb", 1},
        {"binary, NUL characters", std::string(reinterpret_cast<const char*>(binary), sizeof binary),
         std::string("\xC3\xA9\0b", 4), 2},
    };
    for (const auto& c : cases) {
        const PropertyList list = PropertyList::parse(c.bytes);
        EXPECT_EQ(list.root()["DeviceIdentifier"].string(), c.identifier) << c.name;
        size_t values = 0;
        list.root().forEachValue([&](PlistNode) { ++values; });
        EXPECT_EQ(values, c.values) << c.name;
    }
}

TEST(DiskCatalog, RemovableSDCardRule) {
    // The bus is compared ignoring case, and both flags must be true.
    EXPECT_TRUE(DiskCatalog::isRemovableSDCard("secure digital", true, true));
    EXPECT_FALSE(DiskCatalog::isRemovableSDCard("Secure Digital", true, false));
    EXPECT_FALSE(DiskCatalog::isRemovableSDCard("Secure Digital", false, true));
    EXPECT_FALSE(DiskCatalog::isRemovableSDCard("USB", true, true));
}

// validate, containing and remainingVolumes work on a fresh listing.
class DriveLookup : public ::testing::Test {
protected:
    // The drive is listed once, here; each test then changes the fake so that validate, containing
    // and remainingVolumes see a newer state.
    void SetUp() override {
        system.setExternalDisks({"disk4"});
        system.mount("/Volumes/Photos", "disk4s1", "disk4", "Photos", 10);
        system.mount("/Volumes/Videos", "disk4s2", "disk4", "Videos", 11);
        drive = DiskCatalog::list(system.ports).at(0);
    }
    // The path must be mounted: std::find's result is passed straight to erase.
    void unmount(const std::string& path) {
        auto& p = system.volumes.paths;
        p.erase(std::find(p.begin(), p.end(), path));
    }

    FakeSystem system;
    Drive drive;
};

// validate relists: the same id, but the capacities come from the current resources.
TEST_F(DriveLookup, ValidateFindsTheSameDriveWithFreshCapacities) {
    system.volumes.resourcesByPath["/Volumes/Photos"].availableBytes = 10;
    Drive fresh = DiskCatalog::validate(system.ports, drive);
    EXPECT_EQ(fresh.id(), drive.id());
    EXPECT_EQ(fresh.volumes[0].availableBytes, 10);
}

// Losing a volume fails validation, and the id from a fresh listing differs, so the id depends on
// the set of volumes.
TEST_F(DriveLookup, ValidateFailsOnceAVolumeChanged) {
    const std::string before = drive.id();
    unmount("/Volumes/Videos");
    EXPECT_EQ(errorOf([&] { DiskCatalog::validate(system.ports, drive); }), L10n::text("drive.removedOrChanged"));
    EXPECT_NE(DiskCatalog::list(system.ports).at(0).id(), before);
}

// A trailing slash and ".." are resolved in the text, but a subfolder, the root, or a mount point
// spelled with different case is refused.
TEST_F(DriveLookup, ContainingMatchesMountPointsOnly) {
    EXPECT_EQ(DiskCatalog::containing(system.ports, "/Volumes/Videos/").bsdName, "disk4");
    EXPECT_EQ(DiskCatalog::containing(system.ports, "/Volumes/Photos/../Videos").bsdName, "disk4");
    const std::string notMounted = L10n::text("drive.notMounted");
    EXPECT_EQ(errorOf([&] { DiskCatalog::containing(system.ports, "/Volumes/Photos/DCIM"); }), notMounted);
    EXPECT_EQ(errorOf([&] { DiskCatalog::containing(system.ports, "/"); }), notMounted);
    EXPECT_EQ(errorOf([&] { DiskCatalog::containing(system.ports, "/Volumes/photos"); }), notMounted);
}

TEST_F(DriveLookup, ContainingTreatsComposedAndDecomposedAccentsAlike) {
    // Only one mount point is equivalent to the decomposed spelling, so that one is chosen.
    system.mount("/Volumes/Caf\xC3\xA9", "disk5s1", "disk4", "Cafe", 12);  // precomposed é
    EXPECT_EQ(DiskCatalog::containing(system.ports, "/Volumes/Cafe\xCC\x81").bsdName, "disk4");  // e + accent
}

// Linux tells folders apart by their bytes: two drives mounted at names that
// differ only in normalisation, or in invalid bytes, are each found by their own.
TEST_F(DriveLookup, ContainingFindsTheDriveWithTheExactBytes) {
    const std::string nfc = "/Volumes/\xC3\xA9", nfd = "/Volumes/e\xCC\x81";
    // ệ composed and in canonical order (dot below first); a third spelling has the marks the other way round.
    const std::string composed = "/Volumes/\xE1\xBB\x87", ordered = "/Volumes/e\xCC\xA3\xCC\x82",
                      reordered = "/Volumes/e\xCC\x82\xCC\xA3";
    // Exact bytes decide when several mount points are equivalent; an invalid byte matches only
    // itself.
    system.setExternalDisks({"disk4", "disk5", "disk6", "disk7", "disk8", "disk9"});
    system.mount(nfc, "disk5s1", "disk5", "NFC", 20);
    system.mount(nfd, "disk6s1", "disk6", "NFD", 21);
    system.mount(composed, "disk7s1", "disk7", "Composed", 22);
    system.mount(ordered, "disk8s1", "disk8", "Ordered", 23);
    system.mount("/Volumes/\xFF", "disk9s1", "disk9", "Invalid", 24);
    struct Case {
        std::string path;
        const char* bsdName;  // nullptr: not mounted
    };
    const Case cases[] = {
        {nfc, "disk5"},
        {nfd, "disk6"},
        {nfd + "/", "disk6"},
        {composed, "disk7"},
        {ordered, "disk8"},
        {reordered, nullptr},  // equivalent to two mount points: neither is chosen
        {"/Volumes/\xFF", "disk9"},
        {"/Volumes/\xFE", nullptr},
        {"/Volumes/\xEF\xBF\xBD", nullptr},  // U+FFFD does not stand for the invalid byte
    };
    for (const auto& c : cases) {
        if (c.bsdName)
            EXPECT_EQ(DiskCatalog::containing(system.ports, c.path).bsdName, c.bsdName) << c.path;
        else
            EXPECT_EQ(errorOf([&] { DiskCatalog::containing(system.ports, c.path); }),
                      L10n::text("drive.notMounted"))
                << c.path;
    }
}

// Where the system tells where a path leads, that decides, not the text:
// ".." after a link leaves the link's target, a link to a mount point is
// that mount point; only a path that leads nowhere is read as text.
TEST_F(DriveLookup, ContainingFollowsThePathAsTheSystemDoes) {
    // The lookups table gives the fake system's answer for where a path leads; a path with no
    // entry falls back to its text.
    system.setExternalDisks({"disk4", "disk5"});
    system.mount("/Volumes/Other", "disk5s1", "disk5", "Other", 12);
    system.mount("/Volumes/Caf\xC3\xA9", "disk5s2", "disk5", "Cafe", 13);
    auto at = [](const std::string& mountPoint) { return PathLookup{PathLookup::mountRoot, mountPoint}; };
    auto& lookups = system.volumes.lookups;
    lookups["/Volumes/Link/../Photos"] = at("/Volumes/Other");  // Link leads into another tree
    lookups["/home/me/photos-link"] = at("/Volumes/Photos");
    lookups["/Volumes/Videos"] = PathLookup{PathLookup::elsewhere, {}};  // covered, or no answer in time
    lookups["/Volumes/Gone/../Photos"] = PathLookup{PathLookup::missing, {}};
    lookups["/Volumes/Cafe\xCC\x81"] = PathLookup{PathLookup::missing, {}};
    lookups["/Volumes/Caf\xC3\xA9 2"] = at("/Volumes/Cafe\xCC\x81");  // an unlisted twin: no text fallback
    // A working folder below another drive mounted on top; a mount gone meanwhile.
    lookups["/proc/7/cwd"] = PathLookup{PathLookup::covered, "/Volumes/Other"};
    lookups["/dev/fd/3"] = PathLookup{PathLookup::changed, "/Volumes/Other"};
    // The file system reached, against the one listed at its mount point.
    lookups["/home/me/same"] = PathLookup{PathLookup::mountRoot, "/Volumes/Other", 12};
    lookups["/home/me/replaced"] = PathLookup{PathLookup::mountRoot, "/Volumes/Other", 99};
    struct Case {
        std::string path;
        const char* bsdName;  // nullptr: refused with `error`
        const char* error = "drive.notMounted";
    } const cases[] = {
        {"/Volumes/Link/../Photos", "disk5"},
        {"/home/me/photos-link", "disk4"},
        {"/Volumes/Videos", nullptr},
        {"/Volumes/Gone/../Photos", nullptr},
        {"/Volumes/Cafe\xCC\x81", "disk5"},
        {"/Volumes/Caf\xC3\xA9 2", nullptr},
        {"/Volumes/Photos", "disk4"},  // no answer from the system: the text decides
        {"/proc/7/cwd", nullptr, "drive.mountCovered"},
        {"/dev/fd/3", nullptr, "drive.removedOrChanged"},
        {"/home/me/same", "disk5"},
        {"/home/me/replaced", nullptr, "drive.removedOrChanged"},
    };
    for (const auto& c : cases) {
        if (c.bsdName)
            EXPECT_EQ(DiskCatalog::containing(system.ports, c.path).bsdName, c.bsdName) << c.path;
        else
            EXPECT_EQ(errorOf([&] { DiskCatalog::containing(system.ports, c.path); }), L10n::text(c.error))
                << c.path;
    }
}

// After one of the two volumes is unmounted, only Videos remains. A new volume on disk4, or no
// volume left at all, counts as a change during the ejection.
TEST_F(DriveLookup, RemainingVolumesAfterAPartialEjection) {
    unmount("/Volumes/Photos");
    Drive left = DiskCatalog::remainingVolumes(system.ports, drive);
    ASSERT_EQ(left.volumes.size(), 1u);
    EXPECT_EQ(left.volumes[0].path, "/Volumes/Videos");

    const std::string changed = L10n::text("drive.changedDuringEjection");
    system.mount("/Volumes/New", "disk4s3", "disk4", "New", 13);
    EXPECT_EQ(errorOf([&] { DiskCatalog::remainingVolumes(system.ports, drive); }), changed);
    system.volumes.paths.clear();
    EXPECT_EQ(errorOf([&] { DiskCatalog::remainingVolumes(system.ports, drive); }), changed);
}

}  // namespace
}  // namespace vantrel
