// The figures of a drive's writing: the kernel's tables as they are read,
// with what a damaged or hostile one gives; the arithmetic of written, left,
// rate and time left over readings at chosen times; the words they are told in.
#include "platform/linux/LinuxWriteCounters.h"
#include "platform/linux/WriteCounterTables.h"
#include "service/WriteProgressMeter.h"
#include "text/L10n.h"
#include "text/WriteProgressText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/JsonPrinter.h"

#include <filesystem>
#include <fstream>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Decimal megabytes, which is how the text prints them: 312000000 bytes shows as "312 MB".
constexpr std::uint64_t MB = 1000 * 1000;

// An expected nullopt means the parser must refuse the whole text rather than return a partial or
// zero figure.
struct TableCase {
    const char* what;
    std::string text;
    std::optional<std::uint64_t> expected;
};

// writtenBytes takes the seventh field, sectors written, times 512: the real line gives 6985772 ×
// 512 bytes. Seven or more fields on a single line are accepted, with or without a trailing line
// feed. It refuses a non-number, a sign, a value beyond 64 bits, and 18446744073709551615 sectors,
// whose product with 512 no longer fits.
TEST(WriteCounterTables, DiskStatGivesTheSeventhFieldInBytes) {
    const std::vector<TableCase> cases = {
        {"a real line", "  118382      198  2126202    14239    35687   128801  6985772    14279        0    22296    37589     1995        0 140834724      208    15877     8861\n", 6985772ull * 512},
        {"an old kernel's eleven fields", "1 2 3 4 5 6 7 8 9 10 11\n", 7 * 512},
        {"no line feed", "1 2 3 4 5 6 7", 7 * 512},
        {"too few fields", "1 2 3 4 5 6\n", std::nullopt},
        {"a field that is no number", "1 2 3 4 5 6 x 8\n", std::nullopt},
        {"a negative count", "1 2 3 4 5 6 -7 8\n", std::nullopt},
        {"a count beyond 64 bits", "1 2 3 4 5 6 99999999999999999999999 8\n", std::nullopt},
        {"sectors whose bytes pass 64 bits", "1 2 3 4 5 6 18446744073709551615 8\n", std::nullopt},
        {"a second line", "1 2 3 4 5 6 7\n8\n", std::nullopt},
        {"a NUL inside", std::string("1 2 3 4 5 6 7\0 8\n", 17), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kernel::writtenBytes(c.text), c.expected) << c.what;
}

// systemPendingBytes adds Dirty and Writeback, both in kB, and scales by 1024: (78412 + 100) kB
// gives 80396288 bytes. Keys match whole names only: WritebackTmp and XDirty do not count. The
// first line of a key wins. 18014398509481984 kB is refused because scaling it overflows 64 bits,
// and two values one lower pass alone but overflow their sum.
TEST(WriteCounterTables, PendingFiguresAddDirtyAndWriteBack) {
    const std::vector<TableCase> system = {
        {"meminfo", "MemTotal:       24683496 kB\nDirty:             78412 kB\nWriteback:           100 kB\nWritebackTmp:        7 kB\n", (78412ull + 100) * 1024},
        {"WritebackTmp is not Writeback", "Dirty: 1 kB\nWritebackTmp: 5 kB\n", std::nullopt},
        {"a prefix is not the key", "XDirty: 1 kB\nWriteback: 2 kB\n", std::nullopt},
        {"no unit", "Dirty: 1\nWriteback: 2 kB\n", std::nullopt},
        {"no number", "Dirty:  kB\nWriteback: 2 kB\n", std::nullopt},
        {"the first line of a key counts", "Dirty: 1 kB\nWriteback: 2 kB\nDirty: 900 kB\n", 3 * 1024},
        {"overflowing kibibytes", "Dirty: 18014398509481984 kB\nWriteback: 0 kB\n", std::nullopt},
        {"an overflowing sum", "Dirty: 18014398509481983 kB\nWriteback: 18014398509481983 kB\n", std::nullopt},
    };
    for (const auto& c : system) EXPECT_EQ(kernel::systemPendingBytes(c.text), c.expected) << c.what;

    // devicePendingBytes needs both BdiWriteback and BdiReclaimable: 4 + 2048 = 2052 kB. The
    // meminfo key names are not accepted in their place.
    const std::vector<TableCase> device = {
        {"bdi stats", "BdiWriteback:                4 kB\nBdiReclaimable:           2048 kB\nBdiDirtyThresh:         511972 kB\nBdiWriteBandwidth:           0 kBps\n", 2052 * 1024},
        {"one figure missing", "BdiWriteback: 4 kB\n", std::nullopt},
        {"meminfo is no bdi table", "Dirty: 1 kB\nWriteback: 2 kB\n", std::nullopt},
    };
    for (const auto& c : device) EXPECT_EQ(kernel::devicePendingBytes(c.text), c.expected) << c.what;
}

// A made-up /sys with one loop device, and the two places of pending figures.
class CountersTree : public ::testing::Test {
protected:
    // The process id in the name keeps test processes running at once from sharing one tree.
    fs::path root = fs::temp_directory_path() / ("vantrel-counters-" + std::to_string(::getpid()));
    // SetUp builds one device directory, with dev "7:3", a stat whose seventh field is 2048, and
    // an empty holders directory. It links that directory from block/ and class/block/, and writes
    // meminfo at the root. No bdi directory exists yet, so the first open must fall back to the
    // system figure.
    void SetUp() override {
        // A tree left behind by an earlier run under the same pid is cleared first.
        fs::remove_all(root);
        fs::create_directories(root / "devices/virtual/block/loop3");
        fs::create_directories(root / "block");
        fs::create_directories(root / "class/block");
        // The links are relative, so each one resolves from its own directory to the device
        // directory.
        fs::create_directory_symlink("../devices/virtual/block/loop3", root / "block/loop3");
        fs::create_directory_symlink("../../devices/virtual/block/loop3", root / "class/block/loop3");
        write("devices/virtual/block/loop3/dev", "7:3\n");
        write("devices/virtual/block/loop3/stat", "1 2 3 4 5 6 2048 8 9 10 11\n");
        fs::create_directories(root / "devices/virtual/block/loop3/holders");
        write("meminfo", "Dirty: 300 kB\nWriteback: 20 kB\n");
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& path, const std::string& text) { std::ofstream(root / path) << text; }
    // Each call builds new counters over the current tree, with the system figure at root/meminfo
    // and per-device tables under root/bdi.
    LinuxWriteCounters counters() const {
        return LinuxWriteCounters(LinuxSysfs(root.string()),
                                  WriteCounterPlaces{(root / "meminfo").string(), (root / "bdi").string()});
    }
};

// With no bdi table, pending is meminfo's 300 + 20 = 320 kB and the sample is flagged as the
// system's. Written is 2048 sectors × 512 bytes.
TEST_F(CountersTree, TheDrivesOwnFigureWhereItCanBeReadElseTheSystems) {
    const auto reader = counters().open("loop3");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read(), (WriteSample{2048 * 512, 320 * 1024, true}));

    // The table sits under the device's "7:3", the value written to its dev file. Once it exists,
    // a fresh reader takes 4 + 60 = 64 kB from it, flagged as the drive's own.
    fs::create_directories(root / "bdi/7:3");
    write("bdi/7:3/stats", "BdiWriteback: 4 kB\nBdiReclaimable: 60 kB\n");
    const auto own = counters().open("loop3");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->read(), (WriteSample{2048 * 512, 64 * 1024, false}));

    // A damaged table later is no figure, never a zero.
    write("bdi/7:3/stats", "BdiWriteback: lots\n");
    // The reader keeps the table it opened with: a damaged one gives no sample at all, and it does
    // not fall back to meminfo.
    EXPECT_EQ(own->read(), std::nullopt);
    write("bdi/7:3/stats", "BdiWriteback: 4 kB\nBdiReclaimable: 60 kB\n");
    // A stat file that cannot be read also voids the sample, even while the pending table is good.
    write("devices/virtual/block/loop3/stat", "gone\n");
    EXPECT_EQ(own->read(), std::nullopt);

    // open refuses an empty name, path parts and slashes, and any name with no device in the tree.
    for (const char* name : {"", "..", "loop3/../loop3", "sda", "/dev/loop3"})
        EXPECT_FALSE(counters().open(name)) << name;
}

// Without the third argument, the pending figure is the drive's own, not the system's.
WriteSample sample(std::uint64_t written, std::uint64_t pending, bool system = false) {
    return WriteSample{written, pending, system};
}

// The first reading is the baseline: nothing written yet, and 100 MB waiting. At 1 s, 510 − 500 =
// 10 MB in one second gives 10 MB/s, so 90 MB waiting takes 9 s. The fraction is 10 / (10 + 90) =
// 0.1.
TEST(WriteProgressMeter, WrittenLeftRateAndTimeLeft) {
    WriteProgressMeter meter("sdb");
    // The counter already stands somewhere when the ejection begins.
    WriteProgress p = meter.add(0s, sample(500 * MB, 100 * MB));
    EXPECT_EQ(p.bsdName, "sdb");
    EXPECT_EQ(p.writtenBytes, 0);
    EXPECT_EQ(p.waitingBytes, static_cast<std::int64_t>(100 * MB));
    EXPECT_FALSE(p.bytesPerSecond) << "no rate from one reading";
    EXPECT_FALSE(p.secondsLeft);

    p = meter.add(200ms, sample(501 * MB, 99 * MB));
    EXPECT_FALSE(p.bytesPerSecond) << "too short a span to tell a rate";

    p = meter.add(1s, sample(510 * MB, 90 * MB));
    EXPECT_EQ(p.writtenBytes, static_cast<std::int64_t>(10 * MB));
    EXPECT_EQ(p.bytesPerSecond, static_cast<std::int64_t>(10 * MB));
    EXPECT_EQ(p.secondsLeft, 9);
    EXPECT_DOUBLE_EQ(p.fraction(), 0.1);

    // The rate follows the last five seconds: a drive that slows down is
    // soon told as slow, and the time left grows with it.
    for (int s = 2; s <= 5; ++s) meter.add(std::chrono::seconds(s), sample((510 + 10 * (s - 1)) * MB, 50 * MB));
    // From 6 s to 11 s the counter rises 1 MB each second. At 11 s the last five seconds hold 556
    // − 551 = 5 MB, so the rate is 1 MB/s, and 44 MB waiting gives 44 s.
    for (int s = 6; s <= 11; ++s) p = meter.add(std::chrono::seconds(s), sample((550 + (s - 5)) * MB, 44 * MB));
    EXPECT_EQ(p.bytesPerSecond, static_cast<std::int64_t>(MB));
    EXPECT_EQ(p.secondsLeft, 44);

    // A rounding up: 44.5 MB at 1 MB/s is 45 s.
    p = meter.add(12s, sample(557 * MB, 44 * MB + 500000));
    EXPECT_EQ(p.secondsLeft, 45);

    // Nothing waits: no time left, yet the ejection has not returned.
    p = meter.add(13s, sample(558 * MB, 0));
    // With nothing waiting, the fraction is written / (written + 0), that is 1.0.
    EXPECT_EQ(p.secondsLeft, 0);
    EXPECT_DOUBLE_EQ(p.fraction(), 1.0);
}

TEST(WriteProgressMeter, StalledCounterAndOddReadings) {
    WriteProgressMeter meter("sdb");
    // The counter stands still for 5 s, so the rate is 0. waitingAtMost follows the system flag of
    // the readings.
    meter.add(0s, sample(1000, 8 * MB, true));
    WriteProgress p = meter.add(5s, sample(1000, 8 * MB, true));
    EXPECT_EQ(p.bytesPerSecond, 0);
    EXPECT_FALSE(p.secondsLeft) << "a drive that writes nothing has no time left to tell";
    EXPECT_TRUE(p.waitingAtMost);

    // A reading dated before the last one is taken as made at the same time.
    p = meter.add(4s, sample(2000, 8 * MB, true));
    EXPECT_EQ(p.writtenBytes, 1000);

    // A counter that starts again lower (the disk came again): what was
    // written still counts, and counting goes on from the new value.
    p = meter.add(6s, sample(100, 8 * MB, true));
    EXPECT_EQ(p.writtenBytes, 1000);
    p = meter.add(7s, sample(600, 8 * MB, true));
    EXPECT_EQ(p.writtenBytes, 1500);

    // Figures past what a signed number holds stay within it.
    WriteProgressMeter huge("sdc");
    // An all-ones pending figure is clamped to the largest int64 instead of wrapping negative.
    p = huge.add(0s, sample(0, ~std::uint64_t{0}));
    EXPECT_EQ(p.waitingBytes, std::numeric_limits<std::int64_t>::max());
}

// The cases show the rules. Time left rounds up to the next unit: 61 s reads "2 min" and 3601 s
// reads "2 h". waitingAtMost adds "at most". Zero seconds with zero waiting gives the finishing
// line instead.
TEST(WriteProgressText, TheLineInBothLanguages) {
    WriteProgress p;
    p.bsdName = "sdb";
    p.writtenBytes = 85400000;
    p.waitingBytes = 312000000;
    p.bytesPerSecond = 7800000;
    p.secondsLeft = 40;
    struct Case {
        const char* language;
        bool atMost;
        std::int64_t left;
        std::int64_t waiting;
        std::string headline;
    };
    const std::vector<Case> cases = {
        {"en", false, 40, 312000000, "Writing 312 MB to SSD · about 40 s left"},
        {"en", true, 40, 312000000, "Writing at most 312 MB to SSD · about 40 s left"},
        {"en", false, 61, 312000000, "Writing 312 MB to SSD · about 2 min left"},
        {"en", false, 3601, 312000000, "Writing 312 MB to SSD · about 2 h left"},
        {"en", false, 0, 0, "Finishing writing to SSD…"},
        {"fr", false, 40, 312000000, "Écriture de 312 Mo sur SSD · encore environ 40 s"},
        {"fr", true, 90, 312000000, "Écriture d’au plus 312 Mo sur SSD · encore environ 2 min"},
        {"fr", false, 0, 0, "Fin de l’écriture sur SSD…"},
    };
    for (const auto& c : cases) {
        // Every locale variable is cleared before each case, so only the LC_ALL set next decides
        // the language, whatever the runner's environment holds.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_COLLATE", "LANG"})
            ::unsetenv(name);
        ::setenv("LC_ALL", std::string(c.language) == "fr" ? "fr_FR.UTF-8" : "en_US.UTF-8", 1);
        p.waitingAtMost = c.atMost;
        p.secondsLeft = c.left;
        p.waitingBytes = c.waiting;
        EXPECT_EQ(WriteProgressText::headline(p, "SSD"), c.headline) << c.language;
    }
    // With no rate, detail gives only the written amount: 85400000 bytes reads "85.4 MB".
    p.bytesPerSecond.reset();
    ::unsetenv("LC_ALL");
    EXPECT_EQ(WriteProgressText::detail(p), "85.4 MB written") << "no rate before one is known";
}

// The name holds a quote, a line break and a bidi control, so escaping is tested along with the
// round trip.
TEST(WriteProgressRecord, OneJsonFormReadBackAsItWasWritten) {
    WriteProgress p;
    p.bsdName = "sdb\"\n\u202e";
    p.writtenBytes = 85400000;
    p.waitingBytes = 312000000;
    p.waitingAtMost = true;
    p.bytesPerSecond = 7800000;
    p.secondsLeft = 40;
    const std::string text = JsonPrinter::compact(p);
    EXPECT_EQ(nlohmann::json::parse(text).get<WriteProgress>(), p) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    WriteProgress early = p;
    // With both optionals unset, the printer must leave their keys out, and reading back must give
    // them unset again.
    early.bytesPerSecond.reset();
    early.secondsLeft.reset();
    const std::string shorter = JsonPrinter::compact(early);
    EXPECT_EQ(shorter.find("secondsLeft"), std::string::npos) << "no key for what is not known yet";
    EXPECT_EQ(nlohmann::json::parse(shorter).get<WriteProgress>(), early);
}

}  // namespace
}  // namespace vantrel
