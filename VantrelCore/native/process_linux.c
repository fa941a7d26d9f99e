/* Process identity from /proc, and signals that reach exactly the process
   that was checked: the process is pinned with a pidfd before its identity is
   read, and the signal goes through that pidfd. */
#define _GNU_SOURCE
#include "native/vantrel_native.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* A missing /proc entry means the process is gone. */
static int process_error(void) {
    int e = errno;
    if (e == ENOENT || e == 0) return ESRCH;
    return e;
}

/* Reads /proc/PID/NAME whole (up to size - 1 bytes), NUL-terminated. */
static int read_proc_file(int32_t pid, const char* name, char* buffer, size_t size) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/%s", pid, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return process_error();
    size_t total = 0;
    while (total < size - 1) {
        ssize_t n = read(fd, buffer + total, size - 1 - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = process_error();
            close(fd);
            return e;
        }
        if (n == 0) break;
        total += (size_t)n;
    }
    close(fd);
    buffer[total] = '\0';
    return 0;
}

/* Seconds since the epoch at which the computer started. The line comes
   after the per-interrupt counters, which can be long, so lines are read. */
static int boot_time(uint64_t* seconds) {
    FILE* stat = fopen("/proc/stat", "re");
    if (!stat) return errno ? errno : EIO;
    char* line = NULL;
    size_t capacity = 0;
    int found = 0;
    while (getline(&line, &capacity, stat) > 0) {
        if (strncmp(line, "btime ", 6) == 0) {
            *seconds = strtoull(line + 6, NULL, 10);
            found = 1;
            break;
        }
    }
    free(line);
    fclose(stat);
    return found ? 0 : EIO;
}

/* Field 22 of /proc/PID/stat: start time in clock ticks after boot. The
   command name (field 2) may hold spaces and parentheses, so fields are
   counted from the last ')'. */
static int start_ticks(int32_t pid, uint64_t* ticks) {
    char buffer[4096];
    int e = read_proc_file(pid, "stat", buffer, sizeof buffer);
    if (e) return e;
    char* p = strrchr(buffer, ')');
    if (!p) return EIO;
    ++p;
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
        if (!*p) return EIO;
    }
    char* end = NULL;
    errno = 0;
    *ticks = strtoull(p, &end, 10);
    if (end == p || errno) return EIO;
    return 0;
}

static int effective_uid(int32_t pid, uint32_t* uid) {
    char buffer[4096];
    int e = read_proc_file(pid, "status", buffer, sizeof buffer);
    if (e) return e;
    const char* line = strstr(buffer, "\nUid:");
    if (!line) return EIO;
    unsigned long real = 0, effective = 0;
    if (sscanf(line + 5, "%lu %lu", &real, &effective) != 2) return EIO;
    *uid = (uint32_t)effective;
    return 0;
}

int vantrel_process_info(int32_t pid, vantrel_process_record* record) {
    if (pid < 2 || record == NULL) return EINVAL;
    memset(record, 0, sizeof *record);

    uint64_t ticks = 0, boot = 0;
    uint32_t uid = 0;
    int e = start_ticks(pid, &ticks);
    if (!e) e = effective_uid(pid, &uid);
    if (!e) e = boot_time(&boot);
    if (e) return e;

    char link[64];
    snprintf(link, sizeof link, "/proc/%d/exe", pid);
    ssize_t n = readlink(link, record->path, sizeof record->path - 1);
    if (n <= 0) {
        int error = process_error();
        memset(record, 0, sizeof *record);
        return error;
    }
    record->path[n] = '\0';

    long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0) hz = 100;
    record->pid = pid;
    record->uid = uid;
    record->startedSeconds = boot + ticks / (uint64_t)hz;
    record->startedMicroseconds = (ticks % (uint64_t)hz) * 1000000u / (uint64_t)hz;
    return 0;
}

static int pidfd_open_(int32_t pid) {
#ifdef SYS_pidfd_open
    return (int)syscall(SYS_pidfd_open, pid, 0);
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

static int pidfd_signal_(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    return (int)syscall(SYS_pidfd_send_signal, pidfd, signal, NULL, 0);
#else
    (void)pidfd;
    (void)signal;
    errno = ENOSYS;
    return -1;
#endif
}

static int same_process(const vantrel_process_record* a, const vantrel_process_record* b) {
    return a->uid == b->uid && a->startedSeconds == b->startedSeconds &&
           a->startedMicroseconds == b->startedMicroseconds && strcmp(a->path, b->path) == 0;
}

int vantrel_signal_verified(const vantrel_process_record* record, int signal) {
    if (record == NULL) return EPERM;
    if (record->uid != (uint32_t)getuid()) return EPERM;
    if (record->pid < 2) return EPERM;

    int pidfd = pidfd_open_(record->pid);
    if (pidfd < 0 && errno != ENOSYS) return errno == ESRCH ? ESRCH : errno;

    vantrel_process_record fresh;
    int e = vantrel_process_info(record->pid, &fresh);
    if (e) {
        if (pidfd >= 0) close(pidfd);
        return e;
    }
    if (pidfd >= 0) {
        /* Still alive after the read: what was read is the pinned process,
           since its number cannot pass to another before it is reaped. */
        if (pidfd_signal_(pidfd, 0) != 0) {
            close(pidfd);
            return ESRCH;
        }
        if (!same_process(&fresh, record)) {
            close(pidfd);
            return ESRCH;
        }
        int result = pidfd_signal_(pidfd, signal) == 0 ? 0 : errno;
        close(pidfd);
        return result;
    }
    /* Without pidfds only the checks narrow the window before kill. */
    if (!same_process(&fresh, record)) return ESRCH;
    return kill(record->pid, signal) == 0 ? 0 : errno;
}
