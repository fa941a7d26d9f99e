#pragma once
// The one request every test FUSE daemon answers the same way: the kernel's
// first, INIT. Waits up to 5 s for it and answers with the given flags and
// largest write; throws when the kernel sends nothing or something else.
#include <linux/fuse.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vantrel::testing {

inline void answerFuseGreeting(int device, std::uint32_t flags, std::uint32_t largestWrite) {
    auto failure = [](const char* what) { return std::system_error(errno, std::generic_category(), what); };
    pollfd ready{device, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) throw std::runtime_error("the kernel sent no FUSE greeting");
    std::vector<char> buffer(1 << 20);  // the kernel refuses reads into less than a request may need
    const ssize_t n = ::read(device, buffer.data(), buffer.size());
    if (n < static_cast<ssize_t>(sizeof(fuse_in_header) + sizeof(fuse_init_in)))
        throw failure("cannot read the FUSE greeting");
    fuse_in_header in;
    std::memcpy(&in, buffer.data(), sizeof in);
    if (in.opcode != FUSE_INIT) throw std::runtime_error("the first FUSE request is not INIT");
    fuse_init_in init;
    std::memcpy(&init, buffer.data() + sizeof in, sizeof init);

    struct {
        fuse_out_header header;
        fuse_init_out init;
    } reply{};
    reply.header.len = sizeof reply;
    reply.header.unique = in.unique;
    reply.init.major = FUSE_KERNEL_VERSION;
    reply.init.minor = FUSE_KERNEL_MINOR_VERSION;
    reply.init.max_readahead = init.max_readahead;
    reply.init.flags = flags;
    reply.init.max_background = 16;
    reply.init.congestion_threshold = 12;
    reply.init.max_write = largestWrite;
    reply.init.time_gran = 1;
    if (::write(device, &reply, sizeof reply) != static_cast<ssize_t>(sizeof reply))
        throw failure("cannot answer the FUSE greeting");
}

}  // namespace vantrel::testing
