#include "native/vantrel_native.h"

#include <sys/stat.h>

uint64_t vantrel_device_number(const char* path) {
    struct stat info;
    if (path == 0 || stat(path, &info) != 0) return 0;
    /* Widened with sign extension where dev_t is a signed 32-bit value. */
    return (uint64_t)(int64_t)info.st_dev;
}
