// One queued call for a burst of requests, on the event loop.
#include "support/CoalescedCall.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace vantrel::shell {
namespace {

void turn() { QCoreApplication::processEvents(); }
// Everything already due, and what that queued in turn.
void settle() {
    for (int i = 0; i < 3; ++i) turn();
}

TEST(CoalescedCall, ABurstIsOneCallOnTheNextTurnAndAGoneCallIsNeverMade) {
    int calls = 0;
    CoalescedCall call([&] { ++calls; });
    for (int i = 0; i < 5; ++i) call.request();
    EXPECT_EQ(calls, 0) << "not before the loop turns";
    EXPECT_TRUE(call.isPending());
    turn();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(call.isPending());
    turn();
    EXPECT_EQ(calls, 1) << "nothing asked for meanwhile";

    // A request made by the call itself is not lost in the pending one: one more call.
    int nested = 0;
    std::unique_ptr<CoalescedCall> again;
    again = std::make_unique<CoalescedCall>([&] {
        if (++nested == 1) {
            again->request();
            again->request();
        }
    });
    again->request();
    settle();
    EXPECT_EQ(nested, 2);

    auto dropped = std::make_unique<CoalescedCall>([&] { ++calls; });
    dropped->request();
    dropped.reset();
    settle();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vantrel::shell
