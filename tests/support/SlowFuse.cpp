/*
 * Serves a FUSE file system from memory. The constructor opens /dev/fuse, mounts it, answers the
 * kernel's INIT greeting, and only then starts a thread that reads requests and writes replies on
 * the same descriptor. The file's bytes live in data_, sized once at construction. Writes land
 * there and are counted in received_; when rate_ is nonzero, each write is held until a drive of
 * that speed would have taken it. The destructor forces an unmount so the thread's blocking read
 * fails and the thread can be joined.
 */
#include "SlowFuse.h"
#include "FuseGreeting.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vantrel::testing {
namespace {

// Node number given to disk.img; the root keeps FUSE_ROOT_ID, and lookups hand out no other node.
constexpr std::uint64_t fileNode = 2;
// Largest single write offered to the kernel with FUSE_BIG_WRITES; the 1 MiB request buffer in
// serve holds it plus its headers.
constexpr std::uint32_t largestWrite = 128 * 1024;

// Reads errno when called, so it must run before any later call, such as close, can change errno.
std::system_error slowFailure(const std::string& what) { return std::system_error(errno, std::generic_category(), what); }

}  // namespace

SlowFuse::SlowFuse(const std::string& mountPoint, std::uint64_t bytes) : mountPoint_(mountPoint), data_(bytes) {
    std::filesystem::create_directories(mountPoint_);
    device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) throw slowFailure("cannot open /dev/fuse");
    const std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("vantrel-slow", mountPoint_.c_str(), "fuse.vantrel-slow", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        // The error is built before close so that it carries mount's errno, not close's.
        const auto error = slowFailure("cannot mount FUSE at " + mountPoint_);
        ::close(device_);
        throw error;
    }
    // If the greeting fails, the mount has no server: closing the descriptor aborts the connection
    // and the lazy unmount removes the mount.
    try {
        answerGreeting();
    } catch (...) {
        ::close(device_);
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
        throw;
    }
    // Started only after the greeting, so serve never competes with answerGreeting for the INIT
    // request.
    server_ = std::thread([this] { serve(); });
}

SlowFuse::~SlowFuse() {
    // A forced unmount aborts the connection: the server's read ends.
    ::umount2(mountPoint_.c_str(), MNT_FORCE);
    // Joined before close so the thread never reads a closed or reused descriptor.
    if (server_.joinable()) server_.join();
    ::close(device_);
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove(mountPoint_, ec);
}

void SlowFuse::answerGreeting() { answerFuseGreeting(device_, FUSE_BIG_WRITES, largestWrite); }

void SlowFuse::serve() {
    using Clock = std::chrono::steady_clock;
    std::vector<char> request(1 << 20);
    std::vector<char> reply;
    Clock::time_point nextFree = Clock::now();  // when the "drive" can take the next byte

    // The root is a directory; every other node reads as the file, whose blocks count 512-byte
    // units rounded up (1000 bytes gives 2).
    auto attributes = [&](std::uint64_t node) {
        fuse_attr attr{};
        attr.ino = node;
        if (node == FUSE_ROOT_ID) {
            attr.mode = S_IFDIR | 0755;
            attr.nlink = 2;
        } else {
            attr.mode = S_IFREG | 0644;
            attr.nlink = 1;
            attr.size = data_.size();
            attr.blocks = (data_.size() + 511) / 512;
        }
        attr.blksize = 4096;
        return attr;
    };
    auto answer = [&](const fuse_in_header& in, int error, const void* body, size_t size) {
        fuse_out_header out{};
        // An error reply is the header alone, and its error field holds the negated errno.
        out.len = static_cast<std::uint32_t>(sizeof out + (error ? 0 : size));
        out.error = -error;
        out.unique = in.unique;
        reply.assign(reinterpret_cast<const char*>(&out), reinterpret_cast<const char*>(&out) + sizeof out);
        if (!error && size) reply.insert(reply.end(), static_cast<const char*>(body), static_cast<const char*>(body) + size);
        [[maybe_unused]] const ssize_t written = ::write(device_, reply.data(), reply.size());
    };

    for (;;) {
        const ssize_t n = ::read(device_, request.data(), request.size());
        if (n < 0) {
            if (errno == EINTR || errno == ENOENT) continue;  // ENOENT: a request interrupted meanwhile
            return;                                          // ENODEV: the connection is gone
        }
        // Reads too short to hold a header are dropped without any answer.
        if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) continue;
        fuse_in_header in;
        std::memcpy(&in, request.data(), sizeof in);
        const char* body = request.data() + sizeof in;
        switch (in.opcode) {
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT:
                break;  // no answer is expected
            case FUSE_LOOKUP: {
                // The body after the header is the NUL-terminated name, and the only name known is
                // disk.img under the root.
                if (in.nodeid != FUSE_ROOT_ID || std::strcmp(body, "disk.img") != 0) {
                    answer(in, ENOENT, nullptr, 0);
                    break;
                }
                fuse_entry_out entry{};
                entry.nodeid = fileNode;
                entry.entry_valid = 3600;
                entry.attr_valid = 3600;
                entry.attr = attributes(fileNode);
                answer(in, 0, &entry, sizeof entry);
                break;
            }
            case FUSE_GETATTR:
            // SETATTR changes nothing; it answers the current attributes, so the size stays
            // data_.size().
            case FUSE_SETATTR: {
                fuse_attr_out out{};
                out.attr_valid = 3600;
                out.attr = attributes(in.nodeid);
                answer(in, 0, &out, sizeof out);
                break;
            }
            case FUSE_OPEN:
            case FUSE_OPENDIR: {
                fuse_open_out out{};
                out.fh = 1;
                answer(in, 0, &out, sizeof out);
                break;
            }
            case FUSE_READ: {
                fuse_read_in read;
                std::memcpy(&read, body, sizeof read);
                // Offsets are clamped to the end: with 4096 bytes, a read at offset 5000 for 100
                // bytes gets from = 4096 and size = 0, which is an empty reply.
                const std::uint64_t from = std::min<std::uint64_t>(read.offset, data_.size());
                const std::uint64_t size = std::min<std::uint64_t>(read.size, data_.size() - from);
                answer(in, 0, data_.data() + from, size);
                break;
            }
            case FUSE_WRITE: {
                fuse_write_in write;
                std::memcpy(&write, body, sizeof write);
                const char* bytes = body + sizeof write;
                // Writes are cut the same way, and the size reported back is what was stored, so a
                // write past the end reports 0.
                const std::uint64_t from = std::min<std::uint64_t>(write.offset, data_.size());
                const std::uint64_t size = std::min<std::uint64_t>(write.size, data_.size() - from);
                std::memcpy(data_.data() + from, bytes, size);
                received_ += size;
                if (const std::uint64_t rate = rate_.load()) {
                    // The data is taken as a drive of that speed would take it.
                    const auto now = Clock::now();
                    // The drive's free time moves on by size/rate seconds from the later of itself
                    // and now, so idle time is never saved up; 131072 bytes at 65536 bytes a
                    // second add 2 s. The reply is delayed by that sleep, so the writer waits too.
                    nextFree = std::max(nextFree, now) +
                               std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(size) / static_cast<double>(rate)));
                    std::this_thread::sleep_until(nextFree);
                }
                fuse_write_out out{};
                out.size = static_cast<std::uint32_t>(size);
                answer(in, 0, &out, sizeof out);
                break;
            }
            case FUSE_STATFS: {
                fuse_statfs_out out{};
                out.st.bsize = 4096;
                out.st.frsize = 4096;
                // Counts whole 4096-byte blocks, rounding down.
                out.st.blocks = data_.size() / 4096;
                out.st.namelen = 255;
                answer(in, 0, &out, sizeof out);
                break;
            }
            case FUSE_FLUSH:
            case FUSE_RELEASE:
            case FUSE_RELEASEDIR:
            case FUSE_FSYNC:
            case FUSE_FSYNCDIR:
            case FUSE_ACCESS:
                answer(in, 0, nullptr, 0);
                break;
            case FUSE_READDIR:
                answer(in, 0, nullptr, 0);  // an empty folder to whoever lists it
                break;
            default:
                // Any other request is refused as not implemented.
                answer(in, ENOSYS, nullptr, 0);
                break;
        }
    }
}

}  // namespace vantrel::testing
