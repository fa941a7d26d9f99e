// What one access-monitoring pass costs on real drives: three ext4 disk
// images on loop devices, mounted under /media, with a few files held open on
// each by a child process. A pass diagnoses each drive in turn as the
// application's default scan does (as the user, no ejection failure), and is
// repeated; CPU time (this process and its children, where lsof would run) and wall
// time are reported per pass.
//
// The pass the application makes now (every drive in one look at every
// process, DriveOperations::diagnoseAll) is timed against the pass a drive at
// a time, alternating, so the two share the machine's moods.
//
// Usage: monitoring-cost [PASSES] [DRIVES]   (root; prints "skipped: ..." and exits 0 when it cannot run)

#include "LoopDisk.h"
#include "records/Drive.h"
#include "model/DriveOperations.h"
#include "platform/linux/LinuxPorts.h"
#include "ports/OpenFileTools.h"
#include "ports/SystemPorts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace vantrel;

namespace {

int drivesCount = 3;
constexpr int filesPerDrive = 4;  // the first one open for writing, the others for reading
const char* const lsofPath = "/usr/bin/lsof";

volatile sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

// A child process holding files open until it is ended.
class Holder {
public:
    explicit Holder(const std::vector<std::pair<std::string, bool>>& files) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<const char*> paths;
        std::vector<int> flags;
        for (const auto& [path, writing] : files) {
            paths.push_back(path.c_str());
            flags.push_back(writing ? O_WRONLY | O_APPEND : O_RDONLY);
        }
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            ::close(ready[0]);
            if (::chdir("/") != 0) ::_exit(1);
            for (size_t i = 0; i < paths.size(); ++i)
                if (::open(paths[i], flags[i]) < 0) ::_exit(1);
            if (::write(ready[1], "ready", 5) != 5) ::_exit(1);
            ::close(ready[1]);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char buffer[8] = {};
        const bool holds = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], buffer, sizeof buffer - 1) == 5;
        ::close(ready[0]);
        if (!holds) {
            end();
            throw std::runtime_error("the holder could not open its files");
        }
    }
    ~Holder() { end(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    pid_t pid() const { return pid_; }
    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// The open-file tool of the real ports, with the time spent in its runs added up.
class TimedOpenFiles final : public OpenFileTools {
public:
    explicit TimedOpenFiles(const OpenFileTools& real) : real(real) {}
    std::vector<DriveHolders> holdersOf(const std::vector<DriveQuery>& drives, double timeoutSeconds) const override {
        const auto start = std::chrono::steady_clock::now();
        std::vector<DriveHolders> r = real.holdersOf(drives, timeoutSeconds);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    }
    std::string lsofExecutable() const override { return real.lsofExecutable(); }
    std::string base64Executable() const override { return real.base64Executable(); }
    mutable double seconds = 0;

private:
    const OpenFileTools& real;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

struct Usage {
    double wall = 0, selfUser = 0, selfSystem = 0, childUser = 0, childSystem = 0;
    static Usage now() {
        rusage self{}, children{};
        ::getrusage(RUSAGE_SELF, &self);
        ::getrusage(RUSAGE_CHILDREN, &children);
        Usage u;
        u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        u.selfUser = seconds(self.ru_utime);
        u.selfSystem = seconds(self.ru_stime);
        u.childUser = seconds(children.ru_utime);
        u.childSystem = seconds(children.ru_stime);
        return u;
    }
    Usage operator-(const Usage& o) const {
        return {wall - o.wall, selfUser - o.selfUser, selfSystem - o.selfSystem, childUser - o.childUser,
                childSystem - o.childSystem};
    }
    double self() const { return selfUser + selfSystem; }
    double children() const { return childUser + childSystem; }
};

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

void print(const char* label, const Figures& f) {
    std::printf("  %-34s %8.2f ms   [%.2f .. %.2f]\n", label, f.median() * 1e3, f.min() * 1e3, f.max() * 1e3);
}

int processCount() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++n;
    }
    return n;
}

// One pass: each drive diagnosed in turn, as the user; returns the open files seen.
size_t pass(const DriveOperations& operations, const std::vector<Drive>& drives) {
    size_t files = 0;
    for (const Drive& drive : drives) files += operations.diagnose(drive, std::nullopt, false).files.size();
    return files;
}

// One pass as the application makes it: every drive at once.
size_t passAtOnce(const DriveOperations& operations, const std::vector<Drive>& drives) {
    size_t files = 0;
    for (const auto& found : operations.diagnoseAll(drives))
        if (found) files += found->files.size();
    return files;
}

int measure(int passes) {
    // Declared in this order, undone in the reverse: the holder ends, the drives
    // are unmounted and detached, and only then is their folder removed.
    std::unique_ptr<testing::MountRoot> root;
    std::vector<std::unique_ptr<testing::LoopDisk>> disks;
    std::vector<std::pair<std::string, bool>> held;
    try {
        root = std::make_unique<testing::MountRoot>();
        for (int d = 0; d < drivesCount && !interrupted; ++d) {
            const std::string name = "Monitored" + std::string(1, static_cast<char>('A' + d));
            disks.push_back(std::make_unique<testing::LoopDisk>(
                root->path(), std::vector<testing::Partition>{{"ext4", name, name, 16}}, false));
            const std::string folder = disks.back()->mountPoints().front() + "/Documents";
            fs::create_directories(folder);
            for (int f = 0; f < filesPerDrive; ++f) {
                const std::string path = folder + "/file-" + std::to_string(f) + ".txt";
                std::ofstream(path) << "contents of " << path << '\n';
                held.emplace_back(path, f == 0);
            }
        }
    } catch (const std::exception& e) {
        std::printf("monitoring-cost: skipped: the loop drives could not be set up (%s)\n", e.what());
        return 0;
    }
    if (interrupted) return 1;
    Holder holder(held);

    const SystemPorts& ports = linuxPorts();
    const CoreDriveOperations operations(ports);
    std::vector<Drive> drives;
    for (const auto& drive : operations.list())
        for (const auto& disk : disks)
            if (drive.bsdName == disk->name()) drives.push_back(drive);
    if (static_cast<int>(drives.size()) != drivesCount)
        throw std::runtime_error("the listing shows " + std::to_string(drives.size()) + " of the " +
                                 std::to_string(drivesCount) + " loop drives");

    // A first pass, not counted, that also checks what the scans see.
    for (const Drive& drive : drives) {
        const Diagnosis found = operations.diagnose(drive, std::nullopt, false);
        const auto ours = std::count_if(found.files.begin(), found.files.end(),
                                        [&](const OpenFile& f) { return f.pid == holder.pid(); });
        if (ours != filesPerDrive)
            throw std::runtime_error("the scan of " + drive.bsdName + " sees " + std::to_string(ours) + " of the " +
                                     std::to_string(filesPerDrive) + " held files");
    }

    // lsof's helper closes every descriptor number below the limit it inherits.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    std::printf("monitoring-cost: %d loop drives (ext4, 16 MB) under %s, %d files held open on each by pid %d; "
                "%d processes on this machine, %u cores, descriptor limit %llu; %d passes\n",
                drivesCount, root->path().c_str(), filesPerDrive, static_cast<int>(holder.pid()), processCount(),
                std::thread::hardware_concurrency(), static_cast<unsigned long long>(files.rlim_cur), passes);

    // A drive at a time against all at once, pass by pass in turn.
    Figures wall, cpu, self, children, childUser, childSystem, onceWall, onceCpu, ratio;
    size_t seen = 0;
    for (int i = 0; i < passes && !interrupted; ++i) {
        Usage before = Usage::now();
        seen += pass(operations, drives);
        const Usage used = Usage::now() - before;
        wall.add(used.wall);
        cpu.add(used.self() + used.children());
        self.add(used.self());
        children.add(used.children());
        childUser.add(used.childUser);
        childSystem.add(used.childSystem);
        before = Usage::now();
        seen += passAtOnce(operations, drives);
        const Usage once = Usage::now() - before;
        onceWall.add(once.wall);
        onceCpu.add(once.self() + once.children());
        ratio.add((once.self() + once.children()) / std::max(used.self() + used.children(), 1e-6));
    }
    if (interrupted) return 1;

    // The same passes with the time inside each open-file scan taken apart.
    TimedOpenFiles timedTool(ports.openFiles);
    const SystemPorts timedPorts{ports.diskTools, ports.arbitration, ports.volumes,  ports.administrator,
                                 timedTool,       ports.processes,   ports.loginItems, ports.indexing,
                                 ports.previewServices, ports.writeCounters};
    const CoreDriveOperations timedOperations(timedPorts);
    Figures timedWall, lsofWall, inProcessWall;
    for (int i = 0; i < passes && !interrupted; ++i) {
        timedTool.seconds = 0;
        const Usage before = Usage::now();
        seen += pass(timedOperations, drives);
        const Usage used = Usage::now() - before;
        timedWall.add(used.wall);
        lsofWall.add(timedTool.seconds);
        inProcessWall.add(used.wall - timedTool.seconds);
    }
    if (interrupted) return 1;

    // The listing each diagnosis repeats to check that its drive is still there.
    Figures listWall, listCpu;
    for (int i = 0; i < passes && !interrupted; ++i) {
        const Usage before = Usage::now();
        for (int d = 0; d < drivesCount; ++d) seen += operations.list().size();
        const Usage used = Usage::now() - before;
        listWall.add(used.wall);
        listCpu.add(used.self() + used.children());
    }
    if (interrupted) return 1;

    std::printf("per pass, all %d drives in one walk (as the application scans), median [min .. max]:\n",
                drivesCount);
    print("wall time", onceWall);
    print("CPU time, process + children", onceCpu);
    std::printf("  CPU, one walk / a drive at a time, pass by pass: median %.2f [%.2f .. %.2f]\n", ratio.median(),
                ratio.min(), ratio.max());
    std::printf("per pass (%d drives diagnosed in turn), median [min .. max]:\n", drivesCount);
    print("wall time", wall);
    print("CPU time, process + children", cpu);
    print("  children (lsof runs, if any)", children);
    print("    user (tick-sampled split)", childUser);
    print("    system (tick-sampled split)", childSystem);
    print("  this process (in-process work)", self);
    std::printf("wall time split (second series, each open-file scan timed from start to end):\n");
    print("wall time", timedWall);
    print("  inside the open-file scans", lsofWall);
    print("  in-process", inProcessWall);
    std::printf("of the in-process work, the %d drive listings a pass makes to validate its drives:\n", drivesCount);
    print("wall time", listWall);
    print("CPU time", listCpu);
    std::printf("share of the median CPU time in child processes (lsof): %.0f %%\n",
                100.0 * children.median() / cpu.median());
    if (seen == 0) std::printf("(no open file seen)\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int passes = 20;
    if (argc > 3 || (argc >= 2 && (passes = std::atoi(argv[1])) <= 0) ||
        (argc == 3 && ((drivesCount = std::atoi(argv[2])) <= 0 || drivesCount > 26))) {
        std::fprintf(stderr, "usage: monitoring-cost [PASSES] [DRIVES]\n");
        return 2;
    }
    if (::geteuid() != 0) {
        std::printf("monitoring-cost: skipped: needs root (for loop devices and mounts)\n");
        return 0;
    }
    if (auto reason = testing::realDrivesUnavailable()) {
        std::printf("monitoring-cost: skipped: %s\n", reason->c_str());
        return 0;
    }
    if (::access(lsofPath, X_OK) != 0) {
        std::printf("monitoring-cost: skipped: %s is missing\n", lsofPath);
        return 0;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);

    try {
        const int status = measure(passes);
        if (interrupted) std::fprintf(stderr, "monitoring-cost: interrupted; everything was cleaned up\n");
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "monitoring-cost: failed: %s\n", e.what());
        return 1;
    }
}
