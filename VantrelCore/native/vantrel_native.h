#ifndef VANTREL_NATIVE_H
#define VANTREL_NATIVE_H

/* The core's small native functions: a plain C interface over kernel calls.
   They return error numbers instead of throwing. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One run of one process. Clear it to zero before use; it is meaningful only
   when the function that filled it returned 0. */
typedef struct vantrel_process_record {
    int32_t pid;
    uint32_t uid; /* effective user */
    uint64_t startedSeconds;
    uint64_t startedMicroseconds;
    char path[4096]; /* executable, NUL-terminated */
} vantrel_process_record;

/* The device number (st_dev) of the file system holding `path`, as the stat
   tool prints it; 0 when the path cannot be examined. */
uint64_t vantrel_device_number(const char* path);

/* Fills `record` for process `pid`. 0 on success; 22 when pid < 2 or record is
   missing; otherwise the error number of the failing read, 3 when the process
   does not exist. */
int vantrel_process_info(int32_t pid, vantrel_process_record* record);

/* Sends `signal` to record->pid only if the process there is still the one
   the record describes. 0: sent; 1: record missing, another user's, or pid < 2
   (nothing read); the result of vantrel_process_info when the re-read fails;
   3: the process there is another one or is gone; else the error of sending. */
int vantrel_signal_verified(const vantrel_process_record* record, int signal);

#ifdef __cplusplus
}
#endif

#endif
