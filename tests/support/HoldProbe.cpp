// A process that holds something on a drive in one particular way, for the
// real-drive tests: hold-probe MODE PATH, with MODE one of
//   open    PATH open for reading (a file or a device node)
//   write   PATH created and open for writing
//   update  PATH created and open for reading and writing
//   folder  PATH, a folder, open
//   map     PATH mapped into memory, its descriptor closed
//   cwd     PATH as the working folder, nothing open
//   root    PATH as the root folder (chroot), nothing open
//   fifo    PATH made a named pipe (unless it is one) and open both ways
//   socket  a Unix socket bound to the name PATH, listening
//   files   every entry of the folder PATH open for reading
//   deep    below the folder PATH, folders in folders until the path is
//           longer than PATH_MAX, and a file there open for writing
// It says "ready" on standard output once it holds, then waits to be ended.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool openEvery(const char* folder) {
    DIR* dir = ::opendir(folder);
    if (!dir) return false;
    bool opened = true;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        opened = opened && ::open((std::string(folder) + "/" + entry->d_name).c_str(), O_RDONLY) >= 0;
    }
    ::closedir(dir);
    return opened;
}

bool listenAt(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
}

// Each step relative to the last folder: no single path the kernel is
// given is ever too long.
bool openDeep(const char* path) {
    int folder = ::open(path, O_RDONLY | O_DIRECTORY);
    const std::string name(200, 'd');
    for (size_t length = std::strlen(path); folder >= 0 && length <= PATH_MAX; length += name.size() + 1) {
        if (::mkdirat(folder, name.c_str(), 0755) != 0 && errno != EEXIST) return false;
        const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = inner;
    }
    return folder >= 0 && ::openat(folder, "deep.txt", O_WRONLY | O_CREAT, 0644) >= 0 && ::close(folder) == 0;
}

bool hold(const char* mode, const char* path) {
    if (std::strcmp(mode, "open") == 0) return ::open(path, O_RDONLY) >= 0;
    if (std::strcmp(mode, "write") == 0) return ::open(path, O_WRONLY | O_CREAT, 0644) >= 0;
    if (std::strcmp(mode, "update") == 0) return ::open(path, O_RDWR | O_CREAT, 0644) >= 0;
    if (std::strcmp(mode, "folder") == 0) return ::open(path, O_RDONLY | O_DIRECTORY) >= 0;
    if (std::strcmp(mode, "map") == 0) {
        int fd = ::open(path, O_RDWR | O_CREAT, 0644);
        if (fd < 0 || ::ftruncate(fd, 4096) != 0) return false;
        if (::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) return false;
        return ::close(fd) == 0;
    }
    if (std::strcmp(mode, "cwd") == 0) return ::chdir(path) == 0;
    if (std::strcmp(mode, "root") == 0) return ::chroot(path) == 0;
    if (std::strcmp(mode, "fifo") == 0) {
        if (::mkfifo(path, 0644) != 0 && errno != EEXIST) return false;
        return ::open(path, O_RDWR) >= 0;  // both ends: never waits for a partner
    }
    if (std::strcmp(mode, "socket") == 0) return listenAt(path);
    if (std::strcmp(mode, "files") == 0) return openEvery(path);
    if (std::strcmp(mode, "deep") == 0) return openDeep(path);
    std::fprintf(stderr, "hold-probe: unknown mode %s\n", mode);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold-probe open|write|update|folder|map|cwd|root|fifo|socket|files|deep PATH\n");
        return 2;
    }
    if (!hold(argv[1], argv[2])) return 1;
    // Nothing else of the drive is held: the standard streams are not on it.
    std::puts("ready");
    std::fflush(stdout);
    for (;;) ::pause();
}
