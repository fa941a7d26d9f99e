// The application model, built as the program builds it, run by whoever
// starts this: model-probe MOUNT plain|administrator|monitor
// It lists the drives, examines the one with a volume at MOUNT as the model
// does when asked (with administrator rights or without), or lets one
// monitoring pass run over it as while the panel is open, and prints what
// the model then holds as JSON: {"files": [{"pid", "path", "command"}],
// "complete", "note", "error"}, and after a pass also what the card shows
// ("card": {"files", "writing", "incomplete"} and "canEject"). Status 0 when
// it got that far, 2 otherwise.
#include "LiveModel.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

using nlohmann::json;
using vantrel::AppModel;
using vantrel::Diagnosis;
using vantrel::Drive;

int fail(const std::string& message) {
    std::cout << json{{"error", message}}.dump() << std::endl;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[2] : "";
    if (mode != "plain" && mode != "administrator" && mode != "monitor") {
        std::fprintf(stderr, "usage: model-probe MOUNT plain|administrator|monitor\n");
        return 2;
    }
    const std::string mount = argv[1];
    const bool administrator = mode == "administrator";

    vantrel::testing::LiveModel live;
    live([](AppModel& model) { model.refresh(); });
    if (!live.settle()) return fail("the drive list did not come");
    const std::optional<Drive> drive = live.driveAt(mount);
    if (!drive) return fail("no drive is listed with a volume at " + mount);

    if (mode == "monitor") {
        live([](AppModel& model) { model.startAccessMonitoring(); });
        const std::string id = drive->id();
        if (!live.waitUntil([&](const AppModel& model) { return model.accessSummaries().count(id) > 0; }))
            return fail("no monitoring pass ended");
    } else {
        live([&](AppModel& model) { model.diagnose(*drive, administrator); });
    }
    if (!live.settle()) return fail("the examination did not end");
    json out = live([&](AppModel& model) {
        json result{{"error", nullptr}, {"files", json::array()}, {"complete", nullptr}, {"note", nullptr}};
        if (model.error()) result["error"] = *model.error();
        auto found = model.diagnoses().find(drive->id());
        if (found != model.diagnoses().end()) {
            const Diagnosis& diagnosis = found->second;
            for (const auto& file : diagnosis.files)
                result["files"].push_back({{"pid", file.pid}, {"path", file.path}, {"command", file.command}});
            result["complete"] = diagnosis.complete;
            if (diagnosis.note) result["note"] = *diagnosis.note;
        }
        if (auto card = model.accessSummaries().find(drive->id()); card != model.accessSummaries().end()) {
            result["card"] = {{"files", card->second.fileCount},
                              {"writing", card->second.writingCount},
                              {"incomplete", card->second.incomplete}};
            result["canEject"] = model.canEject(*drive);
        }
        return result;
    });
    if (!live.finish()) return fail("a blocking call was still running at the end");
    std::cout << out.dump() << std::endl;
    return 0;
}
