#include "watch/WatchMode.h"

#include "cli/CommandLineModel.h"
#include "platform/linux/InstanceChannel.h"
#include "platform/linux/KernelEvents.h"
#include "platform/linux/WatchChannel.h"
#include "watch/WatchEvents.h"

#include <cerrno>
#include <csignal>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::WatchMode {
namespace {

using namespace std::chrono_literals;

// Queued lines beyond this mean the reader stopped reading: they are
// dropped, and once it reads again the stream starts over with the list.
constexpr size_t queueLimit = 1 << 20;
// An ejection whose end never came (its program was killed) holds its
// drive's news back no longer than this.
constexpr Clock::Duration ejectionPatience = 5min;

class Stream {
public:
    Stream(CommandLineModel& cli, int out) : loop(cli.loop), model(*cli.model), out(out) {}

    int run(std::FILE* err) {
        struct stat st;
        if (::fstat(out, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
            ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
        outWatch = loop.watch(out, 0, [this](short events) { writable(events); });

        if (mounts.fd() >= 0) loop.watch(mounts.fd(), POLLPRI, [this](short) { model.refresh(); });
        if (udev.fd() >= 0)
            loop.watch(udev.fd(), POLLIN, [this](short) {
                if (udev.drain()) model.refresh();
            });
        std::string problem;
        if (const auto folder = instance::channelFolder(&problem)) listener = WatchListener::open(*folder);
        if (listener)
            loop.watch(listener->fd(), POLLIN, [this](short) { relay(); });
        else
            std::fprintf(err, "vantrel: ejections will not be shown: %s\n",
                         problem.empty() ? "no socket could be made for them" : problem.c_str());

        observer = model.observe([this] { changed(); });
        model.refresh();
        model.startAccessMonitoring();
        const int status = loop.run();
        model.unobserve(observer);
        model.stopAccessMonitoring();
        return status;
    }

private:
    // Observers hear of a change just before it is made: the stream looks
    // once on the next turn, after everything this turn changed.
    void changed() {
        if (publishQueued) return;
        publishQueued = true;
        loop.post([this] {
            publishQueued = false;
            publish();
        });
    }

    WatchEvents::Shown current() const {
        WatchEvents::Shown now;
        now.drives = model.drives();
        for (const Drive& drive : now.drives)
            if (auto found = model.accessSummaries().find(drive.id()); found != model.accessSummaries().end())
                now.counts[drive.bsdName] = found->second;
        // A drive being ejected keeps what was told of it until the
        // ejection's end has been told: its volumes go during the ejection.
        for (const auto& [disk, token] : ejecting) {
            std::erase_if(now.drives, [&](const Drive& d) { return d.bsdName == disk; });
            now.counts.erase(disk);
            for (const Drive& drive : shown.drives)
                if (drive.bsdName == disk) now.drives.push_back(drive);
            if (auto told = shown.counts.find(disk); told != shown.counts.end()) now.counts[disk] = told->second;
        }
        return now;
    }

    void publish() {
        if (model.refreshing()) {
            refreshSeen = true;
            return;
        }
        if (!refreshSeen) return;  // the first list is not there yet
        const WatchEvents::Shown now = current();
        if (!started) {
            started = true;
            emit(WatchEvents::drives(now.drives));
            shown.drives = now.drives;
            for (const std::string& line : WatchEvents::changes(shown, now)) emit(line);
            shown = now;
            return;
        }
        for (const std::string& line : WatchEvents::changes(shown, now)) emit(line);
        shown = now;
    }

    void relay() {
        for (const std::string& datagram : listener->receive()) {
            const auto line = WatchEvents::relayed(datagram);
            if (!line) continue;
            const auto subject = WatchEvents::subjectOf(*line);
            if (!subject) continue;
            const auto& [disk, event] = *subject;
            if (event == "ejectionStarted") {
                const std::uint64_t token = ++lastToken;
                ejecting[disk] = token;
                loop.after(ejectionPatience, [this, disk, token] {
                    if (auto it = ejecting.find(disk); it != ejecting.end() && it->second == token) ended(disk);
                });
                if (started) emit(*line);
            } else if (event == "ejectionProgressing") {
                if (started) emit(*line);
            } else {
                if (started) emit(*line);
                ended(disk);
            }
        }
    }

    void ended(const std::string& disk) {
        ejecting.erase(disk);
        // What the ejection changed, told after its end; the list may not have heard yet.
        publish();
        model.refresh();
    }

    void emit(const std::string& line) {
        if (dropping) return;
        if (queue.size() - written + line.size() + 1 > queueLimit) {
            // The reader stopped: drop everything, start over when it reads again.
            queue.clear();
            written = 0;
            dropping = true;
            loop.setEvents(outWatch, POLLOUT);
            return;
        }
        queue += line;
        queue += '\n';
        flush();
    }

    void flush() {
        while (written < queue.size()) {
            const ssize_t n = ::write(out, queue.data() + written, queue.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) break;
                loop.quit(0);  // EPIPE and the like: nobody reads any more
                return;
            }
            written += static_cast<size_t>(n);
        }
        if (written == queue.size()) {
            queue.clear();
            written = 0;
        }
        loop.setEvents(outWatch, queue.empty() ? 0 : POLLOUT);
    }

    void writable(short events) {
        if (events & (POLLERR | POLLHUP | POLLNVAL)) {
            loop.quit(0);
            return;
        }
        if (dropping) {
            // It reads again: the list as it now is, and the counts anew.
            dropping = false;
            const WatchEvents::Shown now = current();
            emit(WatchEvents::drives(now.drives));
            shown.drives = now.drives;
            shown.counts.clear();
            publish();
            return;
        }
        flush();
    }

    PollLoop& loop;
    AppModel& model;
    const int out;
    int outWatch = 0;
    int observer = 0;
    MountTableEvents mounts;
    UdevEvents udev;
    std::unique_ptr<WatchListener> listener;

    bool publishQueued = false;
    bool refreshSeen = false;
    bool started = false;
    WatchEvents::Shown shown;
    std::map<std::string, std::uint64_t> ejecting;  // whole disk: its ejection's token
    std::uint64_t lastToken = 0;

    std::string queue;
    size_t written = 0;
    bool dropping = false;
};

// SIGINT and SIGTERM end the loop as any event would; the handlers are never
// run. Blocked before a thread starts, so no worker takes them.
int signalDescriptor() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
    return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

}  // namespace

int run(const SystemPorts& ports, int out, std::FILE* err) {
    // A reader that is gone is an error of the write, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    const int signals = signalDescriptor();
    CommandLineModel cli(ports);
    if (signals >= 0)
        cli.loop.watch(signals, POLLIN, [&cli](short) { cli.loop.quit(0); });
    Stream stream(cli, out);
    const int status = stream.run(err);
    if (signals >= 0) ::close(signals);
    return cli.finish(status);
}

}  // namespace vantrel::WatchMode
