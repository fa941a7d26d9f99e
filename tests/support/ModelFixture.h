#pragma once
// A model on a hand-driven runtime, with fakes all around.

#include "FakeModelPorts.h"
#include "FakePorts.h"
#include "ManualRuntime.h"
#include "model/AppModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vantrel::testing {

// A drive with one volume per name, mounted under /Volumes/.
Drive makeDrive(const std::string& bsdName, const std::vector<std::string>& volumeNames, std::int64_t total = 1000,
                std::int64_t available = 400);

// One open file, with an identity, of process `pid`.
OpenFile openFile(std::int32_t pid, const std::string& path, const std::string& access = "r",
                  const std::string& type = "REG");

Diagnosis refusalBy(std::int32_t pid, std::vector<OpenFile> files = {});
Diagnosis scanFinding(std::vector<OpenFile> files, bool complete = true);

class ModelFixture : public ::testing::Test {
protected:
    // Declared first, destroyed last: tasks still queued go with it.
    ManualRuntime run;
    FakeSystem system;
    FakeDriveOperations operations;
    FakeWorkspace workspace;
    FakeScreen screen;
    FakeDefaults defaults;
    std::shared_ptr<AppModel> model;
    int notifications = 0;

    ModelEnvironment environment() {
        return ModelEnvironment{run.runtime(), operations, system.ports, workspace, screen, defaults};
    }
    // A model as the application makes it (success banner of 5 s), or a preview.
    void makeModel(bool preview = false, AppModel::AccessScan scan = {}) {
        model = AppModel::create(environment(), preview, std::chrono::seconds(5), std::move(scan));
        model->observe([this] { ++notifications; });
    }
    void SetUp() override { makeModel(); }

    // The list answers `drives`, and the model has taken it.
    void listed(const std::vector<Drive>& drives) {
        operations.onList = [drives] { return drives; };
        model->refresh();
        run.finishAllWork();
    }
};

}  // namespace vantrel::testing
