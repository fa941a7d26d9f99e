// The drive list: coalesced refreshes, results that arrive too late, and
// per-drive state that leaves with its drive.

#include "ModelFixture.h"

namespace vantrel::testing {
namespace {

using Refresh = ModelFixture;

TEST_F(Refresh, RequestsDuringARunLeadToOneMoreRun) {
    const Drive a = makeDrive("disk4", {"A"});
    operations.onList = [a] { return std::vector<Drive>{a}; };
    model->refresh();
    run.settle();
    ASSERT_EQ(run.workers.pending(), 1u);
    EXPECT_EQ(run.workers.next().priority, WorkPriority::userInitiated);
    EXPECT_TRUE(model->refreshing());
    for (int i = 0; i < 3; ++i) model->refresh();
    EXPECT_TRUE(model->refreshPending());

    run.finishAllWork();
    EXPECT_EQ(std::count(operations.calls.begin(), operations.calls.end(), "list"), 2);
    EXPECT_FALSE(model->refreshing());
    EXPECT_FALSE(model->refreshPending());
    ASSERT_EQ(model->drives().size(), 1u);
}

}  // namespace
}  // namespace vantrel::testing
