/*
 * Runs `--eject --wait` through the application model on a poll loop, with the loop's thread as
 * the only caller of the Waiter. The Waiter observes the model: it waits for one refresh to
 * finish, finds the drive by its bsdName and ejects it once. A refusal that carries a diagnosis
 * failure turns into the model's own waiting for ejection, with whatever remains of the limit.
 * While that wait runs, each attempt that ends refused prints a line and announces progress. Any
 * end sets the loop's status: 0 ejected, 2 refused for good, 1 failed; `run` returns it through
 * `CommandLineModel::finish`.
 */
#include "cli/EjectWait.h"

#include "catalog/DiskCatalog.h"
#include "cli/CommandLineModel.h"
#include "json/JsonPrinter.h"
#include "platform/linux/WatchChannel.h"
#include "text/L10n.h"

#include <algorithm>
#include <set>

namespace vantrel::EjectWait {
namespace {

// Rounds up and clamps at zero: 1.2 s left shows as 2, an overdue -0.5 s as 0.
std::int64_t wholeSeconds(Clock::Duration d) {
    return std::chrono::ceil<std::chrono::seconds>(std::max(d, Clock::Duration::zero())).count();
}

class Waiter {
public:
    Waiter(CommandLineModel& cli, const WatchAnnouncer& announcer, std::string disk,
           std::optional<Clock::Duration> limit, std::FILE* out, std::FILE* err)
        : loop(cli.loop), model(*cli.model), announcer(announcer), disk(std::move(disk)), limit(limit), out(out),
          err(err) {}

    int run() {
        model.onOutcome = [this](const OperationOutcome& outcome) { ended(outcome); };
        // Bursts of model changes collapse into one queued look; the flag clears before `look`
        // runs, so a change made during it queues another.
        observer = model.observe([this] {
            if (lookQueued) return;
            lookQueued = true;
            loop.post([this] {
                lookQueued = false;
                look();
            });
        });
        // The limit counts from here, so listing and the first attempt use up part of it.
        start = loop.now();
        model.refresh();
        const int status = loop.run();
        // Both callbacks capture `this`; detaching them keeps the model from calling into a Waiter
        // that is about to go.
        model.unobserve(observer);
        model.onOutcome = nullptr;
        return status;
    }

private:
    const Drive* listed() const {
        for (const Drive& d : model.drives())
            if (d.bsdName == disk) return &d;
        return nullptr;
    }

    void look() {
        if (finished) return;
        // The list counts only after a refresh was seen running and then done, not the drives the
        // model held before `refresh`.
        if (phase == Phase::listing) {
            if (model.refreshing()) {
                refreshSeen = true;
                return;
            }
            if (!refreshSeen) return;
            const Drive* drive = listed();
            if (!drive) return fail(model.error().value_or(L10n::text("drive.removedOrChanged")));
            phase = Phase::first;
            model.eject(*drive);
            return;
        }
        // In the first attempt, model changes are ignored; its end arrives through `ended`.
        if (phase != Phase::waiting) return;
        // One attempt of the wait ended, refused: the wait goes on.
        const bool busy = model.busyID().has_value();
        // A busy-to-idle step while waiting is one attempt that ended refused.
        if (wasBusy && !busy) refused();
        wasBusy = busy;
        if (!busy && !model.waiting().count(waitingID)) {
            // The drive went, or changed, without the wait ending it.
            fail(model.error().value_or(L10n::text("drive.removedOrChanged")));
        }
    }

    // A line on standard error, and the same news for the watching streams.
    void refused() {
        const Drive* drive = listed();
        if (!drive) return;
        std::optional<std::int64_t> left;
        // Whole seconds still left of the limit, as the line and the announcement show them.
        if (limit) left = wholeSeconds(start + *limit - loop.now());
        const auto found = model.diagnoses().find(drive->id());
        std::set<std::int32_t> pids;
        std::string holder = L10n::text("diagnosis.unknownBlocker");
        if (found != model.diagnoses().end()) {
            // Holders are distinct pids: two open files of one process count once.
            for (const auto& file : found->second.files) pids.insert(file.pid);
            if (auto name = found->second.blockerName()) holder = *name;
        }
        const std::string every = std::to_string(wholeSeconds(AppModel::waitInterval));
        if (left)
            std::fprintf(err, "%s\n", L10n::text("ejection.waitingFor", {drive->name, holder, every,
                                                                          std::to_string(*left)}).c_str());
        else
            std::fprintf(err, "%s\n", L10n::text("ejection.waitingUnlimited", {drive->name, holder, every}).c_str());
        std::fflush(err);
        EjectionProgress progress{"waitingForHolders", left, std::nullopt, std::nullopt};
        if (!pids.empty()) progress.holders = static_cast<std::int64_t>(pids.size());
        announcer.progressing(*drive, progress);
    }

    void ended(const OperationOutcome& outcome) {
        // Only the first entry is read; a single drive is ejected here.
        if (outcome.entries.empty()) return;
        const auto& entry = outcome.entries.front();
        if (entry.ejected) {
            std::fputs("EJECTED\n", out);
            return finish(0);
        }
        const auto found = model.diagnoses().find(entry.driveID);
        // A failure in the diagnosis means the drive was refused; without one, something else went
        // wrong and the status is 1.
        if (found == model.diagnoses().end() || !found->second.failure) {
            // No refusal: the attempt failed.
            return fail(entry.message);
        }
        if (phase == Phase::first) {
            const Drive* drive = listed();
            // With a 5 s limit and a first refusal after 6 s, `left` is -1 s, so the refusal is
            // final with status 2.
            Clock::Duration left = limit ? start + *limit - loop.now() : Clock::Duration::zero();
            if (!drive || (limit && left <= Clock::Duration::zero())) return refusedForGood(found->second);
            phase = Phase::waiting;
            waitingID = drive->id();
            refused();
            // Passing what remains, not the whole limit, keeps the total wait within start +
            // limit.
            model.waitForEjection(*drive, limit ? std::optional(left) : std::nullopt);
            return;
        }
        // A refusal reported while waiting means the wait itself ran out.
        refusedForGood(found->second);
    }

    void refusedForGood(const Diagnosis& diagnosis) {
        if (diagnosis.failure)
            printJSON(*diagnosis.failure, out);
        else
            std::fputs("BLOCKED\n", out);
        finish(2);
    }

    void fail(const std::string& message) {
        std::fprintf(err, "%s\n", message.c_str());
        finish(1);
    }

    void finish(int status) {
        // Set before quitting so a look already queued does nothing more.
        finished = true;
        loop.quit(status);
    }

    enum class Phase { listing, first, waiting };
    PollLoop& loop;
    AppModel& model;
    const WatchAnnouncer& announcer;
    const std::string disk;
    const std::optional<Clock::Duration> limit;
    std::FILE* out;
    std::FILE* err;
    int observer = 0;
    bool lookQueued = false;
    bool refreshSeen = false;
    bool wasBusy = false;
    bool finished = false;
    Phase phase = Phase::listing;
    // The drive's id; while it stays in the model's waiting set, the wait is still running.
    std::string waitingID;
    Clock::Duration start{};
};

}  // namespace

int run(const SystemPorts& ports, const std::string& mount, std::optional<Clock::Duration> limit, std::FILE* out,
        std::FILE* err) {
    // The drive as the plain ejection finds it: a path that is no drive's fails here.
    const Drive drive = DiskCatalog::containing(ports, mount);
    WatchAnnouncer announcer;
    // The model gets the same announcer, so its ejections and the Waiter's progress reach watchers
    // together.
    CommandLineModel cli(ports, &announcer);
    Waiter waiter(cli, announcer, drive.bsdName, limit, out, err);
    return cli.finish(waiter.run());
}

}  // namespace vantrel::EjectWait
