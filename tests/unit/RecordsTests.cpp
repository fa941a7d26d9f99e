/*
 * Tests the record types and their JSON form. The printer's pretty layout sorts keys, escapes
 * slashes, replaces invalid UTF-8 and has a compact variant. Records make round trips through
 * nlohmann::json, and integer fields are read strictly. Derived values are checked too, such as
 * ids, readable names, trash detection and the blocker and primary file chosen by a diagnosis.
 */
#include "records/Drive.h"
#include "json/JsonPrinter.h"
#include "records/Diagnosis.h"
#include "records/EjectionFailure.h"
#include "records/OpenFile.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

namespace vantrel {
namespace {

// Prints through printJSON into an open_memstream buffer; buffer and size are valid only after
// fclose, and the buffer must then be freed.
template <typename T>
std::string printed(const T& value) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    printJSON(value, out);
    std::fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

// Builds a writable volume whose uuid is "U-" plus the device number, with 1000 bytes total and
// 250 available.
MountedVolume volume(std::string name, std::string path, std::string bsd, std::uint64_t device) {
    return MountedVolume{std::move(name), std::move(path), std::move(bsd), "U-" + std::to_string(device), device,
                         1000, 250, false};
}

TEST(VolumeStorage, MadeOnlyFromSensibleFigures) {
    // 100 total and 25 available give 75 used, fractions 0.75 and 0.25.
    auto s = VolumeStorage::make(100, 25);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->usedBytes(), 75);
    EXPECT_DOUBLE_EQ(s->usedFraction(), 0.75);
    EXPECT_DOUBLE_EQ(s->availableFraction(), 0.25);
    // Refused: more available than total, zero total, or negative available; available equal to
    // total is accepted.
    EXPECT_FALSE(VolumeStorage::make(100, 150));
    EXPECT_FALSE(VolumeStorage::make(0, 0));
    EXPECT_FALSE(VolumeStorage::make(100, -1));
    EXPECT_TRUE(VolumeStorage::make(100, 100));
}

TEST(Drive, IdentityFollowsVolumesNotTheirOrder) {
    Drive d{"disk4", "A, B", "Disque externe", 5000,
            {volume("B", "/Volumes/B", "disk4s2", 9), volume("A", "/Volumes/A", "disk4s1", 8)}};
    // Drive name, then for each volume its bsd name, uuid, device and path, joined with "|" in
    // sorted order, so disk4s1 comes first although it is listed second.
    EXPECT_EQ(d.id(), "disk4:disk4s1:U-8:8:/Volumes/A|disk4s2:U-9:9:/Volumes/B");
    Drive reordered = d;
    std::swap(reordered.volumes[0], reordered.volumes[1]);
    EXPECT_EQ(reordered.id(), d.id());
    Drive remounted = d;
    // Changing only a mount path changes the id.
    remounted.volumes[0].path = "/Volumes/B 1";
    EXPECT_NE(remounted.id(), d.id());
    EXPECT_FALSE(d.isCard());
    // The kind "Carte SD" selects the SD card icon.
    d.kind = "Carte SD";
    EXPECT_EQ(d.icon(), "sdcard.fill");
}

TEST(JsonPrinter, DriveListLayout) {
    // availableBytes of -1 is printed as is, and an empty uuid is kept rather than left out.
    std::vector<Drive> drives{{"disk4", "Photos", "Disque externe", 32000,
                               {MountedVolume{"Photos", "/Volumes/Photos", "disk4s1", "", 16777234, 31000, -1, true}}}};
    // Keys are sorted, indented by two spaces with " : " between key and value, and each "/" is
    // written as "\/".
    EXPECT_EQ(printed(drives),
              "[\n"
              "  {\n"
              "    \"bsdName\" : \"disk4\",\n"
              "    \"kind\" : \"Disque externe\",\n"
              "    \"name\" : \"Photos\",\n"
              "    \"totalBytes\" : 32000,\n"
              "    \"volumes\" : [\n"
              "      {\n"
              "        \"availableBytes\" : -1,\n"
              "        \"bsdName\" : \"disk4s1\",\n"
              "        \"deviceNumber\" : 16777234,\n"
              "        \"name\" : \"Photos\",\n"
              "        \"path\" : \"\\/Volumes\\/Photos\",\n"
              "        \"readOnly\" : true,\n"
              "        \"totalBytes\" : 31000,\n"
              "        \"uuid\" : \"\"\n"
              "      }\n"
              "    ]\n"
              "  }\n"
              "]\n");
    // An empty list prints as [] on a single line.
    EXPECT_EQ(printed(std::vector<Drive>{}), "[]\n");
}

TEST(JsonPrinter, GenericValuesAndCompactLayout) {
    const auto value = nlohmann::json::parse(R"({"b":[1,-2,{}],"a":{"x":[],"y":true,"z":null}})");
    // compact sorts the keys and drops all whitespace; empty containers stay [] and {}.
    EXPECT_EQ(JsonPrinter::compact(value), R"({"a":{"x":[],"y":true,"z":null},"b":[1,-2,{}]})");
    EXPECT_EQ(printed(value),
              "{\n  \"a\" : {\n    \"x\" : [],\n    \"y\" : true,\n    \"z\" : null\n  },\n"
              "  \"b\" : [\n    1,\n    -2,\n    {}\n  ]\n}\n");
}

TEST(JsonPrinter, AwkwardTextsStayValidJson) {
    // Mixes characters needing escapes, a control byte, valid two-byte UTF-8 and a stray 0xFF
    // byte.
    const std::string awkward = "quote\" back\\ nl\n tab\t bell\x07 caf\xC3\xA9 bad\xFF end";
    const std::string text = printed(std::map<std::string, std::string>{{"k", awkward}});
    EXPECT_EQ(text, "{\n  \"k\" : \"quote\\\" back\\\\ nl\\n tab\\t bell\\u0007 caf\xC3\xA9 bad\xEF\xBF\xBD end\"\n}\n");
    // The printed text parses back, so it is valid JSON.
    EXPECT_EQ(nlohmann::json::parse(text)["k"], "quote\" back\\ nl\n tab\t bell\x07 caf\xC3\xA9 bad\xEF\xBF\xBD end");
}

TEST(Records, JsonRoundTrip) {
    Drive d{"disk4", "A", "Carte SD", 5000, {volume("A", "/Volumes/A", "disk4s1", 8)}};
    // Pretty-prints, parses the text, and each check below converts it back with get.
    auto roundTrip = [](const auto& value) { return nlohmann::json::parse(JsonPrinter::pretty(value)); };
    EXPECT_EQ(roundTrip(d).get<Drive>(), d);
    OpenFile f{ProcessIdentity{512, 501, "/usr/bin/vim", 1700000000, 123456}, 512, "vim", 501u, "4w", "w", "REG",
               "/Volumes/A/notes.txt", std::int64_t{42}};
    EXPECT_EQ(roundTrip(f).get<OpenFile>(), f);
    EjectionFailure e{88, std::string("/usr/bin/x"), "raw"};
    EXPECT_EQ(roundTrip(e).get<EjectionFailure>(), e);
    nlohmann::json missing = roundTrip(d);
    missing["volumes"][0].erase("uuid");
    // A missing uuid makes reading the drive throw, so that field is required.
    EXPECT_THROW(missing.get<Drive>(), nlohmann::json::exception);
    nlohmann::json nulls = nlohmann::json::parse(R"({"pid":null,"rawMessage":"m"})");
    // Null pid and a missing executable both read as empty optionals.
    EXPECT_EQ(nulls.get<EjectionFailure>(), (EjectionFailure{std::nullopt, std::nullopt, "m"}));
}

// An integer field reads an integer it holds, and nothing else: no number
// rounded, wrapped or taken from another type.
TEST(Records, JsonIntegersAreReadExactly) {
    const struct {
        const char* json;
        std::optional<std::int32_t> pid;  // nothing: refused
    } cases[] = {
        {R"({"pid":4242,"rawMessage":"m"})", 4242},
        {R"({"pid":-2147483648,"rawMessage":"m"})", -2147483647 - 1},
        {R"({"pid":4.42,"rawMessage":"m"})", std::nullopt},
        {R"({"pid":4.0,"rawMessage":"m"})", std::nullopt},
        {R"({"pid":1e300,"rawMessage":"m"})", std::nullopt},
        {R"({"pid":2147483648,"rawMessage":"m"})", std::nullopt},
        {R"({"pid":-2147483649,"rawMessage":"m"})", std::nullopt},
        {R"({"pid":true,"rawMessage":"m"})", std::nullopt},
        {R"({"pid":"7","rawMessage":"m"})", std::nullopt},
    };
    // Each case either reads exactly its pid or throws; 4.0 is refused although whole, as are
    // other floats, booleans, strings and values outside int32.
    for (const auto& c : cases) {
        const auto value = nlohmann::json::parse(c.json);
        if (c.pid)
            EXPECT_EQ(value.get<EjectionFailure>().pid, c.pid) << c.json;
        else
            EXPECT_THROW(value.get<EjectionFailure>(), nlohmann::json::exception) << c.json;
    }
    // Unsigned fields take no negative number, the 64-bit ones their whole range.
    const auto identity = [](const char* uid, const char* seconds) {
        // Splices uid and startedSeconds into the text unparsed, so out-of-range literals reach
        // the reader.
        return nlohmann::json::parse(std::string(R"({"executable":"/x","pid":1,"startedMicroseconds":0,"uid":)") + uid +
                                     R"(,"startedSeconds":)" + seconds + "}");
    };
    // A negative uid, a uid of 2^32 and negative seconds are refused.
    EXPECT_THROW(identity("-1", "0").get<ProcessIdentity>(), nlohmann::json::exception);
    EXPECT_THROW(identity("4294967296", "0").get<ProcessIdentity>(), nlohmann::json::exception);
    EXPECT_THROW(identity("0", "-1").get<ProcessIdentity>(), nlohmann::json::exception);
    // The largest uint32 uid and the largest uint64 seconds read exactly.
    EXPECT_EQ(identity("4294967295", "18446744073709551615").get<ProcessIdentity>(),
              (ProcessIdentity{1, 4294967295u, "/x", 18446744073709551615u, 0}));
}

TEST(OpenFile, JsonLeavesAbsentFieldsOut) {
    // No identity, no uid and no size: those keys are left out instead of being printed as null.
    OpenFile bare(7, "cat", std::nullopt, "3r", "r", "REG", "/Volumes/A/x");
    EXPECT_EQ(printed(bare),
              "{\n  \"access\" : \"r\",\n  \"command\" : \"cat\",\n  \"descriptor\" : \"3r\",\n"
              "  \"path\" : \"\\/Volumes\\/A\\/x\",\n  \"pid\" : 7,\n  \"type\" : \"REG\"\n}\n");
}

TEST(OpenFile, DerivedValues) {
    auto file = [](std::string command, std::string access, std::string path) {
        return OpenFile(1, std::move(command), 501u, "3", std::move(access), "REG", std::move(path));
    };
    // Access "w" or "u" counts as writable; "r", blank, empty and "rw" do not.
    EXPECT_TRUE(file("a", "w", "/x").writable());
    EXPECT_TRUE(file("a", "u", "/x").writable());
    for (const char* access : {"r", " ", "", "rw"}) EXPECT_FALSE(file("a", access, "/x").writable()) << access;
    // filename drops the trailing slash and keeps the last component.
    EXPECT_EQ(file("a", "r", "/Volumes/A/dir/").filename(), "dir");
    // id joins pid, descriptor and full path with ":".
    EXPECT_EQ(file("a", "r", "/Volumes/A/dir/").id(), "1:3:/Volumes/A/dir/");
    const std::pair<const char*, const char*> names[] = {
        {"QuickLookUIService", "Quick Look"}, {"quicklookd", "Quick Look"}, {"quicklook", "quicklook"},
        {"mdworker_shared", "Spotlight"},     {"mds", "Spotlight"},         {"mds_stores", "Spotlight"},
        {"Finder", "Finder"}};
    // Known commands map to a readable name and others keep their command, so lowercase
    // "quicklook" stays as it is.
    for (const auto& [command, name] : names) EXPECT_EQ(file(command, "r", "/x").readableName(), name) << command;
}

// The trash layouts of macOS and of the freedesktop, and near misses.
TEST(OpenFile, InTrash) {
    const std::pair<const char*, bool> paths[] = {
        {"/Volumes/A/.Trashes/501/x", true},
        {"/media/me/A/.Trash-1000/files/x", true},
        {"/media/me/A/.Trash-1000", true},
        {"/media/me/A/.Trash/1000/files/x", true},
        {"/media/me/A/.Trash/1000", true},
        {"/media/me/A/.Trash-x/files/x", false},
        {"/media/me/A/.Trash-/files/x", false},
        {"/media/me/A/.Trash-1000x/files/x", false},
        {"/media/me/A/.Trashy/1000/x", false},
        {"/media/me/A/x.Trash-1000/x", false},
        {"/media/me/A/.Trash/me/x", false},
        {"/media/me/A/.Trash", false},
        {"/media/me/A/.Trashes", false},
        {".Trash-1000/x", false},
    };
    // In trash means a .Trashes folder with something below it, a .Trash-<digits> folder, or
    // .Trash/<digits>; bare .Trash or .Trashes, a non-digit or empty suffix, and a relative path
    // do not count.
    for (const auto& [path, inTrash] : paths)
        EXPECT_EQ(OpenFile(1, "a", 501u, "3", "r", "REG", path).inTrash(), inTrash) << path;
}

TEST(EjectionFailure, NameOfTheDissenter) {
    auto name = [](std::optional<std::string> executable) {
        return EjectionFailure{1, std::move(executable), ""}.name();
    };
    // Without an executable there is no name.
    EXPECT_EQ(name(std::nullopt), std::nullopt);
    EXPECT_EQ(name("/System/Library/Frameworks/QuickLookUI.framework/QuickLookUIService"), "Quick Look");
    // mds_stores keeps its own name here, while readableName gives Spotlight.
    EXPECT_EQ(name("/usr/libexec/mds_stores"), "mds_stores") << "unlike readableName";
    EXPECT_EQ(name("/System/mdworker_shared"), "Spotlight");
    // Otherwise the name is the last path component, with the trailing slash dropped.
    EXPECT_EQ(name("/Applications/Some App.app/"), "Some App.app");
}

TEST(Diagnosis, BlockerAndPrimaryFile) {
    OpenFile cwd(10, "zsh", 501u, "cwd", " ", "DIR", "/Volumes/A");
    OpenFile doc(10, "zsh", 501u, "4", "r", "REG", "/Volumes/A/doc");
    OpenFile other(20, "mdworker_shared", 501u, "5", "r", "REG", "/Volumes/A/x");

    // Without a failure record nothing is confirmed and there is no blocker; the primary file is
    // doc, not the working folder listed before it.
    Diagnosis unattributed(std::nullopt, {cwd, doc, other}, false, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(unattributed.confirmedFiles().empty());
    EXPECT_EQ(unattributed.blockerName(), std::nullopt);
    EXPECT_EQ(unattributed.primaryFile(), doc);

    // A failure naming pid 20 confirms only that pid's files and takes the blocker's readable name
    // from its command.
    Diagnosis named({EjectionFailure{20, std::nullopt, "raw"}}, {cwd, doc, other}, false, {}, {}, false);
    EXPECT_EQ(named.confirmedFiles(), std::vector<OpenFile>{other});
    EXPECT_EQ(named.blockerName(), "Spotlight");
    EXPECT_EQ(named.primaryFile(), other);

    // Pid 30 holds none of the listed files, so there is no primary file, and the blocker name is
    // the executable's last component.
    Diagnosis vanished({EjectionFailure{30, std::string("/bin/gone"), "raw"}}, {cwd, doc}, false, {}, {}, false);
    EXPECT_EQ(vanished.primaryFile(), std::nullopt) << "the named process's files were not found";
    EXPECT_EQ(vanished.blockerName(), "gone");

    // When the named process holds only its working folder, that folder is the primary file.
    Diagnosis onlyDirectory({EjectionFailure{10, std::nullopt, ""}}, {cwd}, false, {}, {}, false);
    EXPECT_EQ(onlyDirectory.primaryFile(), cwd);
}

}  // namespace
}  // namespace vantrel
