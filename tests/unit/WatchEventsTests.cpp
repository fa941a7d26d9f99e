// The lines of the watch stream: which changes make which lines, in which
// order, and that whatever a drive or another program brings stays one
// valid JSON object on one line.

#include "SampleRecords.h"
#include "model/EjectionEvents.h"
#include "records/WriteProgress.h"
#include "watch/WatchEvents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantrel::testing {
namespace {

using nlohmann::json;
using WatchEvents::Shown;

// What a line says, in a few words: "driveAdded disk4", "volumeMounted disk4 /Volumes/B", "openFiles disk4 2/1".
std::string gist(const std::string& line) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    const json value = json::parse(line);
    const std::string event = value.at("event");
    if (event == "driveAdded" || event == "driveRemoved")
        return event + " " + value.at("drive").at("bsdName").get<std::string>();
    std::string out = event + " " + value.at("bsdName").get<std::string>();
    if (value.contains("volume")) out += " " + value.at("volume").at("path").get<std::string>();
    if (event == "openFiles")
        out += " " + std::to_string(value.at("files").get<int>()) + "/" + std::to_string(value.at("writing").get<int>());
    return out;
}

std::vector<std::string> gists(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(gist(line));
    return out;
}

Drive withVolumes(const std::string& disk, const std::vector<std::string>& names) { return makeDrive(disk, names); }

TEST(WatchEvents, ChangesBetweenTwoStatesInTheirOrder) {
    const Drive a = withVolumes("disk4", {"A"});
    const Drive ab = withVolumes("disk4", {"A", "B"});
    const Drive b = withVolumes("disk4", {"B"});
    const Drive c = withVolumes("disk5", {"C"});
    struct Case {
        const char* name;
        Shown before;
        Shown after;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"nothing changed", {{a, c}, {{"disk4", {1, 0, false}}}}, {{a, c}, {{"disk4", {1, 0, false}}}}, {}},
        {"a drive comes", {{c}, {}}, {{a, c}, {}}, {"driveAdded disk4"}},
        {"a drive goes with its counts", {{a, c}, {{"disk4", {3, 1, false}}}}, {{c}, {}}, {"driveRemoved disk4"}},
        {"one goes, one comes: removals first", {{a}, {}}, {{c}, {}}, {"driveRemoved disk4", "driveAdded disk5"}},
        {"a second volume mounted", {{a}, {}}, {{ab}, {}}, {"volumeMounted disk4 /Volumes/B"}},
        {"one volume for another: unmounted first",
         {{a}, {}},
         {{b}, {}},
         {"volumeUnmounted disk4 /Volumes/A", "volumeMounted disk4 /Volumes/B"}},
        {"first counts of a drive", {{a}, {}}, {{a}, {{"disk4", {0, 0, false}}}}, {"openFiles disk4 0/0"}},
        {"counts change", {{a}, {{"disk4", {1, 0, false}}}}, {{a}, {{"disk4", {1, 1, false}}}}, {"openFiles disk4 1/1"}},
        {"only the scan became incomplete",
         {{a}, {{"disk4", {1, 0, false}}}},
         {{a}, {{"disk4", {1, 0, true}}}},
         {"openFiles disk4 1/0"}},
        {"counts not known any more: nothing to tell", {{a}, {{"disk4", {1, 0, false}}}}, {{a}, {}}, {}},
        {"a drive comes with counts", {{}, {}}, {{a}, {{"disk4", {2, 0, false}}}}, {"driveAdded disk4", "openFiles disk4 2/0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(gists(WatchEvents::changes(c.before, c.after)), c.lines) << c.name;
}

// Labels and paths as a drive may bring them: quotes, line breaks, control
// and bidi characters, invalid UTF-8. Every line stays one JSON object on
// one line and says the same text back, repaired only where it was invalid.
TEST(WatchEvents, HostileNamesStayOnOneLineAndReadBack) {
    const std::string names[] = {
        "quote\" and backslash\\",
        "line\nbreak\r\nand tab\t",
        std::string("nul\0inside", 10),
        "bidi \u202Eevil\u202C",
        "escape \x1b[31mred",
        "slash / and </script>",
    };
    for (const std::string& name : names) {
        Drive drive = withVolumes("disk4", {"V"});
        drive.name = name;
        drive.volumes[0].name = name;
        drive.volumes[0].path = "/media/u/" + name;
        Diagnosis refusal = refusalBy(77, {openFile(77, "/media/u/" + name + "/f", "w")});
        refusal.failure->executable = "/usr/bin/" + name;
        refusal.failure->rawMessage = name;
        const std::vector<std::string> lines = {
            WatchEvents::drives({drive}),
            WatchEvents::driveAdded(drive),
            WatchEvents::volumeMounted(drive, drive.volumes[0]),
            WatchEvents::ejectionRefused(drive, refusal),
            WatchEvents::ejectionFailed(drive, name),
        };
        for (const std::string& line : lines) {
            ASSERT_EQ(line.find('\n'), std::string::npos) << line;
            ASSERT_EQ(line.find('\r'), std::string::npos) << line;
            EXPECT_TRUE(json::accept(line)) << line;
        }
        EXPECT_EQ(json::parse(WatchEvents::driveAdded(drive))["drive"]["name"], name);
        EXPECT_EQ(json::parse(WatchEvents::ejectionRefused(drive, refusal))["files"][0]["path"],
                  "/media/u/" + name + "/f");
    }
    Drive invalid = withVolumes("disk4", {"V"});
    invalid.name = "bad \xff\xfe byte";
    const std::string line = WatchEvents::driveAdded(invalid);
    EXPECT_EQ(json::parse(line)["drive"]["name"], "bad \uFFFD\uFFFD byte");
}

// The data still on its way to the drive, as `--eject` tells it and the
// stream prints it: the figures beside the phase, the same numbers after
// the relay, and a wait for holders without them.
TEST(WatchEvents, WritingProgressCarriesItsFiguresThroughTheRelay) {
    const Drive drive = withVolumes("loop3", {"Slow"});
    WriteProgress figures;
    figures.bsdName = "loop3";
    figures.bytesPerSecond = 3'900'000;
    figures.secondsLeft = 7;
    figures.waitingAtMost = true;
    figures.waitingBytes = 25'200'000;
    figures.writtenBytes = 3'700'000;
    const std::string sent =
        WatchEvents::ejectionProgressing(drive, EjectionProgress{"writing", figures.secondsLeft, std::nullopt, figures});
    const auto printed = WatchEvents::relayed(sent);
    ASSERT_TRUE(printed) << sent;
    const json event = json::parse(*printed);
    EXPECT_EQ(event["event"], "ejectionProgressing");
    EXPECT_EQ(event["phase"], "writing");
    EXPECT_EQ(event["secondsLeft"], 7);
    EXPECT_EQ(event["writing"].get<WriteProgress>(), figures) << *printed;

    const json waiting =
        json::parse(WatchEvents::ejectionProgressing(drive, EjectionProgress{"waitingForHolders", 52, 1, std::nullopt}));
    EXPECT_EQ(waiting["holders"], 1);
    EXPECT_FALSE(waiting.contains("writing")) << waiting.dump();
}

TEST(WatchEvents, OnlyAnEjectionsOwnNewsIsRelayed) {
    struct Case {
        std::string datagram;
        bool relayed;
    };
    const Case cases[] = {
        {R"({"bsdName":"loop3","event":"ejectionStarted","name":"A"})", true},
        {R"({"bsdName":"loop3","event":"ejectionProgressing","phase":"writing","bytesWaiting":5})", true},
        {R"({"bsdName":"loop3","event":"ejectionDone"})", true},
        {R"({"bsdName":"loop3","event":"driveAdded"})", false},  // the stream's own news comes from the system
        {R"({"event":"ejectionDone"})", false},
        {R"({"bsdName":3,"event":"ejectionDone"})", false},
        {R"(["ejectionDone"])", false},
        {R"({"bsdName":"loop3","event":"ejectionDone"} trailing)", false},
        {"{\"bsdName\":\"loop3\",\"event\":\"ejectionDone\",\"name\":\"\xff\"}", false},
        {"", false},
        {std::string(70000, '{'), false},
    };
    for (const Case& c : cases) {
        const auto line = WatchEvents::relayed(c.datagram);
        EXPECT_EQ(line.has_value(), c.relayed) << c.datagram.substr(0, 80);
        if (!line) continue;
        EXPECT_EQ(line->find('\n'), std::string::npos);
        EXPECT_EQ(json::parse(*line), json::parse(c.datagram));
    }
    // A name with a line break inside, as another program sent it, is written again on one line.
    const auto line = WatchEvents::relayed(R"({"bsdName":"loop3","event":"ejectionStarted","name":"a\nb"})");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->find('\n'), std::string::npos);
    EXPECT_EQ(WatchEvents::subjectOf(*line), (std::pair<std::string, std::string>{"loop3", "ejectionStarted"}));
}

}  // namespace
}  // namespace vantrel::testing
