// How operations report their end, for the notifications the application
// posts while its panel is closed: once per ejection, wait, eject-all or stop.

#include "ModelFixture.h"

#include "text/L10n.h"

#include <functional>

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;
using Kind = OperationOutcome::Kind;

// Fixture for the outcome table: it lists drives A, B and C at setup and keeps every outcome the
// model reports, so each case can check both how many outcomes arrived and what they hold.
class Outcomes : public ModelFixture {
public:
    // The table's steps work on the fixture from outside it.
    using ModelFixture::attached;
    using ModelFixture::model;
    using ModelFixture::operations;
    using ModelFixture::run;
    // The bsd names disk4, disk5 and disk6 are what `ejectAnswers` matches against, so refusing
    // "disk5" refuses B.
    const Drive a = makeDrive("disk4", {"A"});
    const Drive b = makeDrive("disk5", {"B"});
    const Drive c = makeDrive("disk6", {"C"});
    // Filled in arrival order by the `onOutcome` hook. A second report of the same operation would
    // show up here as a larger size.
    std::vector<OperationOutcome> heard;

    void SetUp() override {
        ModelFixture::SetUp();
        model->onOutcome = [this](const OperationOutcome& outcome) { heard.push_back(outcome); };
        listed({a, b, c});
    }
    // Drives named in `refused` are held by pid 77, the others eject.
    void ejectAnswers(std::set<std::string> refused) {
        // `refused` is captured by value, so the lambda keeps its own copy after this call
        // returns. Drives that are not refused are removed from `attached` before `Ejected` is
        // returned, so later listings no longer report them.
        operations.onEject = [this, refused](const Drive& drive) -> EjectionResult {
            if (refused.count(drive.bsdName)) return Blocked{drive, refusalBy(77)};
            std::erase_if(attached, [&](const Drive& d) { return d.id() == drive.id(); });
            return Ejected{};
        };
    }
    // Builds the message an entry must carry for a drive that ejected: the safe-to-remove text
    // with that drive's name.
    static std::string removable(const Drive& drive) { return L10n::text("ejection.safeToRemove", {drive.name}); }
    // Builds the message for a refusal by pid 77. It uses the blocker's name when `refusalBy`
    // provides one and the unknown-blocker text otherwise, so the expectation follows the
    // fixture's refusal either way.
    static std::string blocked() {
        const auto name = refusalBy(77).blockerName();
        return name ? L10n::text("diagnosis.blockedBy", {*name}) : L10n::text("diagnosis.unknownBlocker");
    }
};

// One row of the table. `act` drives the model, and `kind` and `entries` describe the single
// outcome that must follow. `entries` takes the fixture because the expected ids and messages come
// from its drives.
struct OutcomeCase {
    const char* name;
    std::function<void(Outcomes&)> act;
    Kind kind;
    std::function<std::vector<OperationOutcome::Entry>(const Outcomes&)> entries;
};
// Makes gtest print the row's name in failures instead of its raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class OutcomeTable : public Outcomes, public ::testing::WithParamInterface<OutcomeCase> {};

// Each row gets two rounds of draining, with a 30-second jump between them, and must then have
// produced exactly one outcome. Entries are compared field by field, and each failure message
// carries its index.
TEST_P(OutcomeTable, IsHeardOnceWithEachDrivesEnd) {
    const OutcomeCase& c = GetParam();
    c.act(*this);
    run.finishAllWork();
    run.advance(30s);  // a wait or a banner timer has long had its turn
    run.finishAllWork();
    // Using ASSERT stops the test before `heard[0]` is read when nothing, or more than one
    // outcome, was heard.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, c.kind);
    const auto expected = c.entries(*this);
    ASSERT_EQ(heard[0].entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(heard[0].entries[i].driveID, expected[i].driveID) << i;
        EXPECT_EQ(heard[0].entries[i].driveName, expected[i].driveName) << i;
        EXPECT_EQ(heard[0].entries[i].ejected, expected[i].ejected) << i;
        EXPECT_EQ(heard[0].entries[i].message, expected[i].message) << i;
    }
}

// The trailing lambda names each instantiated test after its row's `name`.
INSTANTIATE_TEST_SUITE_P(
    Model, OutcomeTable,
    ::testing::Values(
        OutcomeCase{"Ejected",
                    [](Outcomes& f) {
                        f.ejectAnswers({});
                        f.model->eject(f.a);
                    },
                    Kind::ejection,
                    [](const Outcomes& f) {
                        return std::vector<OperationOutcome::Entry>{{f.a.id(), "A", true, Outcomes::removable(f.a)}};
                    }},
        OutcomeCase{"Refused",
                    [](Outcomes& f) {
                        // disk4 is A, so the only drive ejected here is refused.
                        f.ejectAnswers({"disk4"});
                        f.model->eject(f.a);
                    },
                    Kind::ejection,
                    [](const Outcomes& f) {
                        return std::vector<OperationOutcome::Entry>{{f.a.id(), "A", false, Outcomes::blocked()}};
                    }},
        OutcomeCase{"Failed",
                    [](Outcomes& f) {
                        // The thrown error's message becomes the entry's message, with `ejected`
                        // false.
                        f.operations.onEject = [](const Drive&) -> EjectionResult {
                            throw VantrelError::message("still mounted");
                        };
                        f.model->eject(f.a);
                    },
                    Kind::ejection,
                    [](const Outcomes& f) {
                        return std::vector<OperationOutcome::Entry>{{f.a.id(), "A", false, "still mounted"}};
                    }},
        OutcomeCase{"EjectAllInOne",
                    [](Outcomes& f) {
                        // Only B is refused. Eject-all must still report one outcome, with one
                        // entry per drive in listed order: A and C ejected, B blocked.
                        f.ejectAnswers({"disk5"});
                        f.model->ejectAll();
                    },
                    Kind::ejectAll,
                    [](const Outcomes& f) {
                        return std::vector<OperationOutcome::Entry>{{f.a.id(), "A", true, Outcomes::removable(f.a)},
                                                                    {f.b.id(), "B", false, Outcomes::blocked()},
                                                                    {f.c.id(), "C", true, Outcomes::removable(f.c)}};
                    }},
        OutcomeCase{"WaitHeardOnlyWhenItEjects",
                    [](Outcomes& f) {
                        // Refused twice, then free.
                        int attempts = 0;
                        // `attempts` is copied into a mutable lambda, so the count lives inside
                        // the lambda. Calls 1 and 2 are refused and call 3 ejects. The three
                        // 8-second turns below give the wait its three attempts, and the two
                        // refusals must not be reported on their own.
                        f.operations.onEject = [&f, attempts](const Drive& drive) mutable -> EjectionResult {
                            if (++attempts < 3) return Blocked{drive, refusalBy(77)};
                            std::erase_if(f.attached, [&](const Drive& d) { return d.id() == drive.id(); });
                            return Ejected{};
                        };
                        f.model->waitForEjection(f.a);
                        for (int turn = 0; turn < 3; ++turn) {
                            f.run.advance(8s);
                            f.run.finishAllWork();
                        }
                    },
                    Kind::waitedEjection,
                    [](const Outcomes& f) {
                        return std::vector<OperationOutcome::Entry>{{f.a.id(), "A", true, Outcomes::removable(f.a)}};
                    }},
        OutcomeCase{"StopLeavesNothingOpen",
                    [](Outcomes& f) {
                        // The stop succeeds and the follow-up examination finds no open files. The
                        // entry therefore carries the no-open-files text and `ejected` is false.
                        f.operations.onStop = [](const OpenFile&, const Drive&, bool) {};
                        f.operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) {
                            return scanFinding({});
                        };
                        f.model->stopProcess(openFile(77, "/Volumes/A/a.txt"), f.a, false);
                    },
                    Kind::stop,
                    [](const Outcomes& f) {
                        return std::vector<OperationOutcome::Entry>{
                            {f.a.id(), "A", false, L10n::text("diagnosis.noOpenFiles")}};
                    }},
        OutcomeCase{"StopRefused",
                    [](Outcomes& f) {
                        // The stop throws, so no examination follows and the entry carries the
                        // error's message.
                        f.operations.onStop = [](const OpenFile&, const Drive&, bool) {
                            throw VantrelError::message("not the same program");
                        };
                        f.model->stopProcess(openFile(77, "/Volumes/A/a.txt"), f.a, true);
                    },
                    Kind::stop,
                    [](const Outcomes& f) {
                        return std::vector<OperationOutcome::Entry>{{f.a.id(), "A", false, "not the same program"}};
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// An examination is itself never reported. Requesting an ejection while it runs is turned away
// before it starts, so `heard` must stay empty.
TEST_F(Outcomes, AnOperationThatNeverStartedIsNotHeard) {
    ejectAnswers({});
    operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) { return scanFinding({}); };
    model->diagnose(a, false);
    // Settling lets the examination begin, so the model is already busy when `eject(b)` arrives.
    run.settle();
    model->eject(b);  // refused at once: the examination runs
    run.finishAllWork();
    EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace vantrel::testing
