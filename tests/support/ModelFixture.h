#pragma once
// A model on a hand-driven runtime, with fakes all around.

#include "FakeModelPorts.h"
#include "FakePorts.h"
#include "ManualRuntime.h"
#include "SampleRecords.h"
#include "model/AppModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace vantrel::testing {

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
    // The drives plugged in: what the next listing answers once `listed` has run.
    std::vector<Drive> attached;

    ModelEnvironment environment() {
        return ModelEnvironment{run.runtime(), operations, system.ports, workspace, screen, defaults};
    }
    // A model as the application makes it (success banner of 5 s), or a preview.
    void makeModel(bool preview = false, AppModel::AccessScan scan = {}) {
        model = AppModel::create(environment(), preview, std::chrono::seconds(5), std::move(scan));
        model->observe([this] { ++notifications; });
    }
    void SetUp() override { makeModel(); }

    // The list answers `drives` (and later whatever `attached` holds), and
    // the model has taken it.
    void listed(const std::vector<Drive>& drives) {
        attached = drives;
        operations.onList = [this] { return attached; };
        model->refresh();
        run.finishAllWork();
    }

    // How often the core was called with exactly `call` ("list", "eject disk4", ...).
    long callCount(const std::string& call) const {
        return std::count(operations.calls.begin(), operations.calls.end(), call);
    }
};

}  // namespace vantrel::testing
