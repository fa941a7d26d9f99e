#ifndef VANTREL_NATIVE_H
#define VANTREL_NATIVE_H

/* The core's small native functions: a plain C interface over kernel calls.
   They return error numbers instead of throwing. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device number (st_dev) of the file system holding `path`, as the stat
   tool prints it; 0 when the path cannot be examined. */
uint64_t vantrel_device_number(const char* path);

#ifdef __cplusplus
}
#endif

#endif
