// A process that holds something on a drive in one particular way, for the
// real-drive tests: hold-probe MODE PATH, with MODE one of
//   open   PATH open for reading (a file or a device node)
//   write  PATH created and open for writing
//   map    PATH mapped into memory, its descriptor closed
//   cwd    PATH as the working folder, nothing open
// It says "ready" on standard output once it holds, then waits to be ended.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold-probe open|write|map|cwd PATH\n");
        return 2;
    }
    const char* mode = argv[1];
    const char* path = argv[2];
    if (std::strcmp(mode, "open") == 0) {
        if (::open(path, O_RDONLY) < 0) return 1;
    } else if (std::strcmp(mode, "write") == 0) {
        if (::open(path, O_WRONLY | O_CREAT, 0644) < 0) return 1;
    } else if (std::strcmp(mode, "map") == 0) {
        int fd = ::open(path, O_RDWR | O_CREAT, 0644);
        if (fd < 0 || ::ftruncate(fd, 4096) != 0) return 1;
        if (::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) return 1;
        ::close(fd);
    } else if (std::strcmp(mode, "cwd") == 0) {
        if (::chdir(path) != 0) return 1;
    } else {
        return 2;
    }
    // Nothing else of the drive is held: the standard streams are not on it.
    std::puts("ready");
    std::fflush(stdout);
    for (;;) ::pause();
}
